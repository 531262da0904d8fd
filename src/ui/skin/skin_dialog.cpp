// The skinned dialog and its layout reader.
#include "ui/skin/skin_dialog.h"

#include "ui/list/list_ctrl_ex.h"
#include "ui/skin/render_manager.h"
#include "ui/skin/skin_controls.h"
#include "ui/skin/skin_log.h"

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QTreeWidget>

#include <cstdlib>
#include <cstring>
#include <tinyxml.h>

namespace {

// Reads a layout in XML, creates one child widget per control element and files it under its id
// for later lookup. The file path goes through a size check to the text reader, which parses,
// checks the root element, sizes the window and then makes the controls in document order. Errors
// in the document as a whole stop the build, while a faulty control is logged and skipped.
// Painting is layered: white fill, the derived window's background, then the optional raised edge.
void log_line(const QString &text) { qCWarning(lc_skin, "%s", qUtf8Printable(text)); }

// Layout files are small; anything larger is not one.
constexpr qint64 LAYOUT_MAX_BYTES = 4 << 20;

QString attr(const TiXmlElement *e, const char *name) {
  const char *v = e->Attribute(name);
  return v != nullptr ? QString::fromUtf8(v) : QString();
}

// An integer attribute: false when present but not a whole number, *out left alone when absent.
bool int_attr(const TiXmlElement *e, const char *name, int *out) {
  const char *v = e->Attribute(name);
  if (v == nullptr)
    return true;
  char *end = nullptr;
  const long n = std::strtol(v, &end, 10);
  // The whole text must be consumed: "12" passes, "12px" stops at the p and fails, and an empty
  // value leaves end at the start. The range also keeps the cast to int from losing digits.
  if (end == v || *end != '\0' || n < -1000000 || n > 1000000)
    return false;
  *out = (int)n;
  return true;
}

bool flag_attr(const TiXmlElement *e, const char *name, bool dflt) {
  const char *v = e->Attribute(name);
  if (v == nullptr)
    return dflt;
  // Any other value, even an empty one, turns the flag on.
  return std::strcmp(v, "0") != 0 && std::strcmp(v, "false") != 0;
}

// "r,g,b" or "#RRGGBB".
bool colour_attr(const TiXmlElement *e, const char *name, COLORREF *out) {
  const QString v = attr(e, name).trimmed();
  // *out is written only on success, so after a missing or malformed colour the caller keeps its
  // default.
  if (v.isEmpty())
    return false;
  if (v.startsWith('#')) {
    const QColor c(v);
    if (!c.isValid())
      return false;
    *out = RGB(c.red(), c.green(), c.blue());
    return true;
  }
  const QStringList parts = v.split(',');
  if (parts.size() != 3)
    return false;
  int rgb[3];
  for (int i = 0; i < 3; i++) {
    bool ok = false;
    // Spaces around the parts are allowed: "255, 128, 0" gives 255, 128 and 0, while "256,0,0" is
    // refused.
    rgb[i] = parts[i].trimmed().toInt(&ok);
    if (!ok || rgb[i] < 0 || rgb[i] > 255)
      return false;
  }
  *out = RGB(rgb[0], rgb[1], rgb[2]);
  return true;
}

Qt::Alignment align_attr(const TiXmlElement *e) {
  const QString v = attr(e, "align");
  // A missing or unknown value means left; the text is centred vertically in every case.
  Qt::Alignment h = Qt::AlignLeft;
  if (v == "center")
    h = Qt::AlignHCenter;
  else if (v == "right")
    h = Qt::AlignRight;
  return h | Qt::AlignVCenter;
}

} // namespace

CSkinDialog::CSkinDialog(int template_id, const QString &layout_file, QWidget *parent)
    : QDialog(parent), template_id_(template_id), layout_file_(layout_file) {
  setFont(CRenderManager::GetInstance()->DefaultFont());
}

bool CSkinDialog::build_from_layout() {
  const QString path = CRenderManager::ResourcePath(layout_file_);
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    log_line(QStringLiteral("layout file %1 missing (window %2)").arg(path).arg(template_id_));
    return false;
  }
  if (f.size() > LAYOUT_MAX_BYTES) {
    log_line(QStringLiteral("layout file %1 too large: %2 bytes").arg(path).arg(f.size()));
    return false;
  }
  return build_from_text(f.readAll(), path);
}

bool CSkinDialog::build_from_text(const QByteArray &xml, const QString &name) {
  // built_ is set only once the root element has been accepted, so a missing or unparsable layout
  // does not use up the one build.
  if (built_) {
    log_line(QStringLiteral("layout %1 not read: window %2 already built").arg(name).arg(template_id_));
    return false;
  }
  // The constructor set this font too, but the renderer's default may have changed since. It must
  // be set before the controls are made, as they inherit it from the window.
  setFont(CRenderManager::GetInstance()->DefaultFont());
  TiXmlDocument doc;
  // TinyXML reads up to a zero byte and takes no length, so the terminator is added explicitly.
  const QByteArray text = xml + '\0';
  doc.Parse(text.constData(), nullptr, TIXML_ENCODING_UTF8);
  if (doc.Error()) {
    log_line(QStringLiteral("layout file %1 unreadable: line %2: %3").arg(name).arg(doc.ErrorRow()).arg(QString::fromUtf8(doc.ErrorDesc())));
    return false;
  }
  const TiXmlElement *root = doc.RootElement();
  if (root == nullptr || std::strcmp(root->Value(), "window") != 0) {
    log_line(QStringLiteral("layout file %1 has no <window> element").arg(name));
    return false;
  }
  // The window's own number is the default, so a layout without a template attribute counts as
  // matching. A bad number or another template is logged without stopping the build.
  int tmpl = template_id_, width = 0, height = 0;
  if (!int_attr(root, "template", &tmpl) || !int_attr(root, "width", &width) || !int_attr(root, "height", &height))
    log_line(QStringLiteral("layout file %1: bad number in <window>").arg(name));
  if (tmpl != template_id_)
    log_line(QStringLiteral("layout file %1 is for template %2, the window is %3").arg(name).arg(tmpl).arg(template_id_));
  // The size changes only when both values are positive; otherwise the window keeps the one it
  // has.
  if (width > 0 && height > 0)
    resize(width, height);
  built_ = true;

  for (const TiXmlElement *e = root->FirstChildElement("control"); e != nullptr;
       e = e->NextSiblingElement("control")) {
    const QString kind = attr(e, "kind");
    int id = -1, x = 0, y = 0, w = 0, h = 0;
    // int_attr reports success for an absent attribute, so id starts at −1 and the presence is
    // tested separately.
    if (e->Attribute("id") == nullptr || !int_attr(e, "id", &id) || id < 0) {
      log_line(QStringLiteral("layout file %1 line %2: control without a valid id").arg(name).arg(e->Row()));
      continue;
    }
    // The first control keeps the id. A control left out for another reason never enters the map,
    // so its id stays free for a later one.
    if (controls_.contains(id)) {
      log_line(QStringLiteral("layout file %1 line %2: id %3 repeated, left out").arg(name).arg(e->Row()).arg(id));
      continue;
    }
    // Absent values stay 0, and x and y may be negative; only a negative width or height is
    // refused.
    if (!int_attr(e, "x", &x) || !int_attr(e, "y", &y) || !int_attr(e, "w", &w) || !int_attr(e, "h", &h) || w < 0 ||
        h < 0) {
      log_line(QStringLiteral("layout file %1 line %2: bad geometry of control %3, left out").arg(name).arg(e->Row()).arg(id));
      continue;
    }
    const QString label = attr(e, "text");
    QWidget *c = nullptr;
    if (kind == "button") {
      // Each widget gets the dialog as parent, which owns and deletes it; the map holds plain
      // pointers.
      auto *b = new CSkinButton(this);
      b->setText(label);
      b->SetFaces(attr(e, "normal"), attr(e, "hover"), attr(e, "pressed"), attr(e, "checked"));
      b->setCheckable(flag_attr(e, "checkable", false));
      COLORREF tc;
      if (colour_attr(e, "textcolor", &tc))
        b->SetTextColor(tc);
      c = b;
    } else if (kind == "label") {
      auto *l = new QLabel(label, this);
      l->setAlignment(align_attr(e));
      c = l;
    } else if (kind == "checkbox") {
      auto *cb = new QCheckBox(label, this);
      cb->setChecked(flag_attr(e, "checked", false));
      c = cb;
    } else if (kind == "progress") {
      auto *pb = new QProgressBar(this);
      // Results are not checked: a missing or malformed limit leaves 0 or 100 in place.
      int lo = 0, hi = 100;
      int_attr(e, "min", &lo);
      int_attr(e, "max", &hi);
      pb->setRange(lo, hi);
      pb->setValue(lo);
      pb->setTextVisible(false);
      c = pb;
    } else if (kind == "list") {
      c = new CSkinListCtrl(this);
    } else if (kind == "checklist") {
      c = new CListCtrlEx(this);
    } else if (kind == "tree") {
      auto *t = new QTreeWidget(this);
      t->setHeaderHidden(true);
      c = t;
    } else if (kind == "richedit") {
      auto *re = new CSkinRichEdit(this);
      re->setPlainText(label);
      c = re;
    } else if (kind == "edit") {
      auto *ed = new QLineEdit(label, this);
      ed->setFrame(flag_attr(e, "frame", true));
      c = ed;
    } else if (kind == "image") {
      auto *l = new QLabel(this);
      const QString image = attr(e, "image");
      // The picture is requested at the control's size, so an SVG is rendered sharp instead of
      // being stretched. The path is kept as a property, also when it is empty.
      if (!image.isEmpty())
        l->setPixmap(CRenderManager::GetInstance()->Image(image, QSize(w, h)));
      l->setProperty("skin_image", image);
      c = l;
    } else {
      log_line(QStringLiteral("layout file %1 line %2: unknown kind \"%3\" of control %4, left out")
                   .arg(name)
                   .arg(e->Row())
                   .arg(kind)
                   .arg(id));
      continue;
    }
    // Common attributes are applied after the kind is settled, so every kind supports them. Only
    // here does the control become reachable through control().
    c->setProperty("skin_id", id);
    c->setObjectName(QStringLiteral("c%1").arg(id));
    c->setGeometry(x, y, w, h);
    c->setEnabled(flag_attr(e, "enabled", true));
    c->setVisible(flag_attr(e, "visible", true));
    controls_.insert(id, c);
  }
  return true;
}

void CSkinDialog::make_page() {
  // A dialog is a window of its own even with a parent; the plain widget flag removes that.
  // Changing the flags hides a visible widget, so the page must be shown afterwards.
  setWindowFlags(Qt::Widget);
  setSizeGripEnabled(false);
}

void CSkinDialog::SetExtrude(bool on) {
  if (extrude_ == on)
    return;
  extrude_ = on;
  update();
}

void CSkinDialog::paint_background(QPainter &, int, int) {}

void CSkinDialog::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  paint_background(p, width(), height());
  // Pages inside a parent are not windows and get no edge, even with the flag on.
  if (extrude_ && isWindow()) {
    // A light upper-left and a darker lower-right edge lift the window off the desktop.
    CRenderManager *rm = CRenderManager::GetInstance();
    // Line ends are inclusive, so a window of 1000 by 600 has its last column at 999 and last row
    // at 599. The dark lines are drawn last and take the two corners they share with the light
    // ones.
    const int r = width() - 1, b = height() - 1;
    rm->DrawLine(p, QRect(QPoint(0, 0), QPoint(r, 0)), 1, RGB(225, 225, 225));
    rm->DrawLine(p, QRect(QPoint(0, 0), QPoint(0, b)), 1, RGB(225, 225, 225));
    rm->DrawLine(p, QRect(QPoint(0, b), QPoint(r, b)), 1, RGB(150, 150, 150));
    rm->DrawLine(p, QRect(QPoint(r, 0), QPoint(r, b)), 1, RGB(150, 150, 150));
  }
}
