// The preview window.
#include "ui/preview/preview_dlg.h"

#include <algorithm>

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include "control/preview_read.h"
#include "control/scan_job.h"
#include "ui/export/window_drag.h"
#include "ui/skin/render_manager.h"
#include "ui/skin/skin_controls.h"

// The label that shows this is aligned to its top left, so the leading line breaks and spaces are
// what move the words towards the middle.
const char *const PREVIEW_NONE_NOTICE =
    "\n\n\n\n\n\n                                                                     没有预览";
const char *const PREVIEW_UNSUPPORTED_NOTICE =
    "\n\n\n\n\n\n                                                            暂不支持此类型文件预览";

namespace {

// The name under which show_picture() registers the picture in the rich edit's document;
// picture_size() finds it again by the same name.
const QUrl PICTURE_URL(QStringLiteral("kovrinta-preview:picture"));

// Length of the longest prefix of data that is well-formed UTF-8, and whether what follows it is
// only a sequence cut off by the end of the data.
bool utf8_valid_but_cut(const QByteArray &data, qsizetype *valid_length) {
  const auto *p = reinterpret_cast<const unsigned char *>(data.constData());
  const qsizetype n = data.size();
  qsizetype i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    int more;
    // The smallest code point that needs this many bytes; a lower result is an overlong form and
    // ends the valid prefix. 0xC0 and 0xC1 can start only such forms, so they are refused as lead
    // bytes.
    unsigned min;
    if (c < 0x80) {
      i++;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3, min = 0x10000;
    } else {
      break;
    }
    // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three bytes
    // to follow. For E4 BD A0, cp goes 0x4, 0x13D, 0x4F60.
    unsigned cp = c & (0x3F >> more);
    qsizetype j = 1;
    for (; j <= more && i + j < n; j++) {
      if ((p[i + j] & 0xC0) != 0x80)
        break;
      cp = (cp << 6) | (p[i + j] & 0x3F);
    }
    if (j <= more) {
      // The loop stops short either at a byte that is no continuation, where i + j is still below
      // n, or at the end of the data. Bytes 41 E4 BD stop with i = 1 and j = 2, so the result is
      // true with a valid length of 1.
      if (i + j == n) { // cut by the end
        *valid_length = i;
        return true;
      }
      break;
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      break;
    i += more + 1;
  }
  *valid_length = i;
  return i == n;
}

} // namespace

CPreView::CPreView(QWidget *parent)
    : CSkinDialog(TEMPLATE, QStringLiteral("Kovrinta_Resource/preview/preview.xml"), parent) {
  setWindowFlag(Qt::FramelessWindowHint);
  build_from_layout();
  enable_client_drag(this);
  // The small windows' texts are laid out for the skin's face at 9 points.
  setFont(small_window_font());
  title_ = control_as<QLabel>(IDC_TITLE);
  rich_ = control_as<CSkinRichEdit>(IDC_PICTURE);
  text_ = control_as<QLabel>(IDC_TEXT);
  const QColor ink = qcolor(RGB(49, 49, 49));
  for (QLabel *l : {title_, text_}) {
    if (l == nullptr)
      continue;
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, ink);
    pal.setColor(QPalette::Window, Qt::white);
    l->setPalette(pal);
    l->setAutoFillBackground(false);
  }
  if (title_ != nullptr) {
    // Placed once here, since resizeEvent() moves only the other two controls; it ends above the
    // line that paint_background() draws at y 32.
    title_->setGeometry(8, 8, 370, 18);
    title_->setText(QStringLiteral("文件预览"));
    // show_preview() puts the file's name in here, and Qt's default automatic format would render
    // a name that looks like markup.
    title_->setTextFormat(Qt::PlainText);
  }
  if (text_ != nullptr) {
    // File contents are shown as they are, never as markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setWordWrap(true);
    text_->setMargin(4);
  }
  if (rich_ != nullptr) {
    rich_->setFrameShape(QFrame::NoFrame);
    rich_->document()->setDocumentMargin(4);
  }
  if (auto *b = control_as<CSkinButton>(IDC_CLOSE))
    connect(b, &QPushButton::clicked, this, [this] {
      // Hiding keeps the window and its controls alive, so preview_file() can show it again.
      hide();
      setResult(TEMPLATE);
    });
}

// The ratio of a side that already fits counts as 1, so nothing grows. 4000 x 3000 in 536 x 300
// gives ratios of about 7.46 and 10, hence 400 x 300. A very flat picture still gets one pixel of
// height, and an empty source or box gives an empty size.
QSize CPreView::scaled_size(QSize source, QSize box) {
  if (source.width() <= 0 || source.height() <= 0 || box.width() <= 0 || box.height() <= 0)
    return {};
  const double sx = source.width() > box.width() ? (double)source.width() / box.width() : 1.0;
  const double sy = source.height() > box.height() ? (double)source.height() / box.height() : 1.0;
  const double scale = std::max(sx, sy);
  return QSize(std::max(1, (int)(source.width() / scale)), std::max(1, (int)(source.height() / scale)));
}

QString CPreView::decode_text(const QByteArray &bytes) {
  qsizetype valid = 0;
  if (utf8_valid_but_cut(bytes, &valid))
    return QString::fromUtf8(bytes.constData(), valid);
  // Whether GB18030 is available depends on the Qt build and platform; Latin-1 is the last resort,
  // as it maps each byte to one character and cannot fail.
  QStringDecoder gb("GB18030");
  if (!gb.isValid())
    return QString::fromLatin1(bytes);
  // The decoder keeps a sequence cut by the end to itself.
  return gb.decode(bytes);
}

void CPreView::preview_file(scan_page &page, file_ref f) {
  preview_data d = read_preview(page, f);
  preview_handover h;
  h.name = QString::fromStdString(d.name);
  h.size = (qint64)d.size;
  h.category = d.category;
  switch (d.status) {
  case PREVIEW_READ:
    h.has_data = true;
    h.data = QByteArray(reinterpret_cast<const char *>(d.bytes.data()), (qsizetype)d.bytes.size());
    break;
  case PREVIEW_FOLDER:
    h.category = -1; // a folder has no preview of its own
    break;
  // Neither flag is set: show_preview() then gives the no-preview notice for categories 1 and 2
  // and the unsupported-type notice for the rest.
  case PREVIEW_NOT_READ:
    break;
  default:
    h.read_failed = true;
    break;
  }
  show_preview(h);
  show();
  raise();
}

void CPreView::show_preview(const preview_handover &h) {
  // Whole kilobytes, rounded down, except that a file of 1 to 1023 bytes counts as 1 KB; an empty
  // one stays at 0.
  const qint64 kb = h.size / 1024 == 0 && h.size > 0 ? 1 : h.size / 1024;
  if (title_ != nullptr)
    title_->setText(QStringLiteral("文件预览 - %1 ( %2 KB )").arg(h.name).arg(kb));
  if (h.read_failed) {
    show_text(QString::fromUtf8(PREVIEW_NONE_NOTICE));
  } else if (h.category == 1) {
    if (!h.has_data || !show_picture(h.data))
      show_text(QString::fromUtf8(PREVIEW_NONE_NOTICE));
  } else if (h.category == 2) {
    if (!h.has_data) {
      show_text(QString::fromUtf8(PREVIEW_NONE_NOTICE));
    } else {
      const std::vector<uint8_t> all(h.data.begin(), h.data.end());
      const std::vector<uint8_t> shown = preview_text_bytes(all);
      show_text(decode_text(QByteArray(reinterpret_cast<const char *>(shown.data()), (qsizetype)shown.size())));
    }
  } else {
    show_text(QString::fromUtf8(PREVIEW_UNSUPPORTED_NOTICE));
  }
  update();
}

// The checks that can fail come before the document is touched, so on false the caller can still
// show a notice instead.
bool CPreView::show_picture(const QByteArray &data) {
  if (rich_ == nullptr)
    return false;
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QImage source = reader.read();
  if (source.isNull())
    return false;
  // Within the largest picture size, and within the window so that nothing is cut off.
  const QSize room = rich_->size() - QSize(12, 12);
  // The document margin of 4 on each side takes 8 of the 12 pixels kept free. If no room is left,
  // scaled_size() returns an empty size and the picture is given up.
  const QSize box(std::min(PICTURE_MAX_W, room.width()), std::min(PICTURE_MAX_H, room.height()));
  const QSize target = scaled_size(source.size(), box);
  if (target.isEmpty())
    return false;
  const QImage shown = source.size() == target ? source : source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // One picture at a time: the new one replaces the old.
  rich_->clear();
  QTextDocument *doc = rich_->document();
  doc->addResource(QTextDocument::ImageResource, PICTURE_URL, shown);
  QTextImageFormat fmt;
  fmt.setName(PICTURE_URL.toString());
  fmt.setWidth(shown.width());
  fmt.setHeight(shown.height());
  QTextCursor cursor(doc);
  cursor.insertImage(fmt);
  if (text_ != nullptr)
    text_->hide();
  rich_->show();
  return true;
}

// A picture shown earlier stays in the hidden rich edit, so picture_count() and picture_size()
// still report it while showing_picture() is false.
void CPreView::show_text(const QString &text) {
  if (rich_ != nullptr)
    rich_->hide();
  if (text_ != nullptr) {
    text_->setText(text);
    text_->show();
  }
  update();
}

QString CPreView::title_text() const { return title_ != nullptr ? title_->text() : QString(); }

// isHidden() rather than isVisible(), which would be false for as long as the window itself is not
// shown.
bool CPreView::showing_picture() const { return rich_ != nullptr && !rich_->isHidden(); }

int CPreView::picture_count() const {
  if (rich_ == nullptr)
    return 0;
  int n = 0;
  for (QTextBlock b = rich_->document()->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      n += it.fragment().charFormat().isImageFormat();
  return n;
}

QSize CPreView::picture_size() const {
  if (rich_ == nullptr || picture_count() == 0)
    return {};
  const QVariant v = rich_->document()->resource(QTextDocument::ImageResource, PICTURE_URL);
  return v.value<QImage>().size();
}

QString CPreView::shown_text() const { return text_ != nullptr && !text_->isHidden() ? text_->text() : QString(); }

void CPreView::resizeEvent(QResizeEvent *event) {
  // One pixel stays free at the left, right and bottom for the frame, and the top starts just
  // under the line at y 32: a height of 334 gives rows 33 to 332.
  const QRect area(1, 33, width() - 2, height() - 34);
  if (rich_ != nullptr)
    rich_->setGeometry(area);
  if (text_ != nullptr)
    text_->setGeometry(area);
  CSkinDialog::resizeEvent(event);
}

void CPreView::paint_background(QPainter &painter, int width, int height) {
  CRenderManager *rm = CRenderManager::GetInstance();
  rm->DrawLine(painter, QRect(QPoint(0, 32), QPoint(width - 1, 32)), 1, RGB(100, 100, 100));
  rm->DrawRect(painter, QRect(0, 0, width, height), 1, RGB(100, 100, 100));
}
