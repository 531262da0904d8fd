// The preview window: its controls and drawing, pictures scaled to fit and replaced, texts decoded
// (UTF-8, else GB18030) and cut, the notices, and previews read from a scan of a fixture image.
#include <QLabel>
#include <QStringEncoder>
#include <QTest>

#include <gtest/gtest.h>

#include "control/preview_read.h"
#include "support/fixtures.h"
#include "ui/preview/preview_dlg.h"
#include "ui/preview/preview_shots.h"
#include "ui/skin/skin_controls.h"
#include "ui_scan.h"

namespace {

// Stands for a file whose bytes were read: size follows the data and has_data is true even for an
// empty array. That keeps "read, but empty" apart from "no bytes handed over", which a test must
// set up by clearing has_data itself.
preview_handover picture(const QByteArray &data, const QString &name = "p.jpg") {
  preview_handover h;
  h.name = name;
  h.category = 1;
  h.size = data.size();
  h.has_data = true;
  h.data = data;
  return h;
}

// Differs from picture() only in the category, which is what sends the bytes to the text decoder
// instead of the picture decoder.
preview_handover text(const QByteArray &data, const QString &name = "t.txt") {
  preview_handover h = picture(data, name);
  h.category = 2;
  return h;
}

} // namespace

TEST(PreviewWindow, ControlsDrawingAndClose) {
  QWidget page;
  page.resize(1400, 700);
  CPreView dlg(&page);
  dlg.make_page();
  EXPECT_EQ(dlg.template_id(), 153);
  EXPECT_EQ(dlg.layout_file(), "Kovrinta_Resource/preview/preview.xml");
  auto *title = dlg.control_as<QLabel>(1036);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "文件预览");
  EXPECT_EQ(title->geometry(), QRect(8, 8, 370, 18));
  EXPECT_NE(dlg.control_as<CSkinRichEdit>(1004), nullptr);
  auto *label = dlg.control_as<QLabel>(1037);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->textFormat(), Qt::PlainText); // file contents are never read as markup
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(49, 49, 49));
  EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(49, 49, 49));
  ASSERT_NE(dlg.control_as<CSkinButton>(9001), nullptr);
  // At 460 x 330 the text box and the label share one rectangle. It leaves one pixel free at the
  // left, right and bottom (1 + 458 = 459, 33 + 296 = 329) for the frame.
  dlg.setGeometry(850, 210, 460, 330);
  EXPECT_EQ(dlg.control(1004)->geometry(), QRect(1, 33, 458, 296));
  EXPECT_EQ(label->geometry(), QRect(1, 33, 458, 296));
  page.show();
  dlg.show();
  const QImage img = dlg.grab().toImage();
  // Row 32 is the line just above the content area, and columns 0 and 459 are the left and right
  // frame. A control that grew by one pixel would paint over them.
  EXPECT_EQ(img.pixelColor(200, 32), QColor(100, 100, 100));
  EXPECT_EQ(img.pixelColor(0, 200), QColor(100, 100, 100));
  EXPECT_EQ(img.pixelColor(459, 200), QColor(100, 100, 100));
  QTest::mouseClick(dlg.control(9001), Qt::LeftButton);
  EXPECT_FALSE(dlg.isVisible());
  // Closing by the button leaves the window's own template id as its result.
  EXPECT_EQ(dlg.result(), 153);
}

// The smaller of 536 / width and 300 / height is the factor, and it is never above 1. For 400 x
// 900 that is 300 / 900, so the width becomes 133.3 and is cut to 133.
TEST(PreviewWindow, ScaledSizes) {
  struct row {
    QSize in, out;
  };
  const row table[] = {
      {{1072, 300}, {536, 150}}, {{400, 900}, {133, 300}}, {{100, 100}, {100, 100}},
      {{536, 300}, {536, 300}},  {{5360, 30}, {536, 3}},   {{3000, 1}, {536, 1}}, // never below one pixel
  };
  for (const row &r : table)
    EXPECT_EQ(CPreView::scaled_size(r.in), r.out) << r.in.width() << "x" << r.in.height();
  // The one-pixel minimum must not turn an empty size into a drawable one.
  EXPECT_TRUE(CPreView::scaled_size(QSize(0, 10)).isEmpty());
}

// The size is divided by 1024 and rounded down, so 1536 bytes give 1 KB. A file of 1 to 1023 bytes
// is raised to 1 KB, and only an empty one shows 0.
TEST(PreviewWindow, TitleGivesTheSizeInKb) {
  struct row {
    qint64 size;
    const char *title;
  };
  const row table[] = {{100, "文件预览 - a.bin ( 1 KB )"},
                       {0, "文件预览 - a.bin ( 0 KB )"},
                       {1536, "文件预览 - a.bin ( 1 KB )"},
                       {3 * 1048576LL, "文件预览 - a.bin ( 3072 KB )"}};
  CPreView dlg;
  for (const row &r : table) {
    preview_handover h;
    h.name = "a.bin";
    h.category = 3;
    h.size = r.size;
    dlg.show_preview(h);
    EXPECT_EQ(dlg.title_text(), QString::fromUtf8(r.title));
  }
}

TEST(PreviewWindow, PicturesFitTheWindowAndReplaceEachOther) {
  CPreView dlg;
  dlg.show_preview(picture(sample_jpeg(100, 100)));
  EXPECT_TRUE(dlg.showing_picture());
  EXPECT_TRUE(dlg.shown_text().isEmpty());
  EXPECT_EQ(dlg.picture_size(), QSize(100, 100)); // small pictures are not enlarged
  EXPECT_EQ(dlg.picture_count(), 1);

  // A wide picture: within 536 x 300 and within the window's picture area, proportions kept.
  dlg.show_preview(picture(sample_jpeg(1072, 300)));
  const QSize s = dlg.picture_size();
  EXPECT_EQ(dlg.picture_count(), 1); // the second replaced the first
  EXPECT_LE(s.width(), 536);
  EXPECT_LE(s.width(), dlg.control(1004)->width());
  // Sides are whole pixels, so the ratio cannot be exact: at a height near 130 one pixel moves it
  // by about 0.03.
  EXPECT_NEAR((double)s.width() / s.height(), 1072.0 / 300, 0.05);
  dlg.show_preview(picture(sample_jpeg(400, 900)));
  // Height is the limiting side of a 400 x 900 picture. The room for it is the height of control
  // 1004 less 12 pixels.
  EXPECT_EQ(dlg.picture_size().height(), CPreView::scaled_size({400, 900}, {536, dlg.control(1004)->height() - 12}).height());
  EXPECT_EQ(dlg.picture_count(), 1);

  // Not a picture after all, or no bytes: the notice.
  for (const preview_handover &h : {picture("not a picture at all"), picture(QByteArray())}) {
    // The first round follows a shown picture, so the notice must also take that picture away.
    dlg.show_preview(h);
    EXPECT_FALSE(dlg.showing_picture());
    EXPECT_EQ(dlg.shown_text(), QString::fromUtf8(PREVIEW_NONE_NOTICE));
  }
  preview_handover big = picture(QByteArray());
  // read_failed stays unset here: missing bytes alone are enough for the notice, whatever size is
  // given.
  big.has_data = false;
  big.size = 60 * 1048576LL;
  dlg.show_preview(big);
  EXPECT_EQ(dlg.shown_text(), QString::fromUtf8(PREVIEW_NONE_NOTICE));
}

TEST(PreviewWindow, TextsAreDecodedAndCut) {
  QStringEncoder gb("GB18030");
  // Qt may be built without this codec, and every expected GB18030 value below depends on it.
  ASSERT_TRUE(gb.isValid());
  const QString chinese = QStringLiteral("简体中文的说明：数据恢复");
  QByteArray zero_at_10(100, 'b');
  // The text ends at the first zero byte, so 10 of the 100 characters remain.
  zero_at_10[10] = '\0';
  // The limit of 512 bytes keeps one of the three bytes of "中". That broken tail must be dropped,
  // and must not make the whole text count as GB18030.
  const QByteArray long_utf8 = QByteArray(511, 'a') + QStringLiteral("中文").toUtf8(); // cut inside "中"
  const QString many = QString(300, QChar(0x6587)); // 文, two bytes each in GB18030
  // One byte for "a" and 255 characters of two bytes make 511, so byte 512 is half a character and
  // is dropped.
  const QByteArray long_gb = "a" + QByteArray(gb.encode(many));                      // cut inside the 256th
  struct row {
    const char *name;
    QByteArray bytes;
    QString shown;
  };
  const row table[] = {
      {"utf-8", QStringLiteral("你好, world\n第二行").toUtf8(), QStringLiteral("你好, world\n第二行")},
      {"gb18030", gb.encode(chinese), chinese},
      {"2000 bytes show 512", QByteArray(2000, 'x'), QString(512, 'x')},
      {"zero byte at 10", zero_at_10, QString(10, 'b')},
      {"utf-8 cut by the limit", long_utf8, QString(511, 'a')},
      {"gb18030 cut by the limit", long_gb, "a" + QString(255, QChar(0x6587))},
      {"markup stays text", "<b>bold</b> &amp;", "<b>bold</b> &amp;"},
      {"empty", QByteArray(), QString()},
  };
  CPreView dlg;
  for (const row &r : table) {
    SCOPED_TRACE(r.name);
    // The same window serves all rows, so the empty row also proves that the earlier text is
    // cleared.
    dlg.show_preview(text(r.bytes));
    EXPECT_FALSE(dlg.showing_picture());
    EXPECT_EQ(dlg.shown_text(), r.shown);
  }
}

TEST(PreviewWindow, NoticesForOtherKindsAndFailures) {
  CPreView dlg;
  struct row {
    int category;
    bool read_failed;
    const char *notice;
  };
  // Categories other than 1 and 2 get the unsupported notice, including 0 and -1. A failed read
  // matters for the two kinds that can be shown.
  const row table[] = {{3, false, PREVIEW_UNSUPPORTED_NOTICE}, {0, false, PREVIEW_UNSUPPORTED_NOTICE},
                       {-1, false, PREVIEW_UNSUPPORTED_NOTICE}, {1, true, PREVIEW_NONE_NOTICE},
                       {2, true, PREVIEW_NONE_NOTICE}};
  for (const row &r : table) {
    preview_handover h;
    h.name = "x";
    h.category = r.category;
    h.size = 10;
    h.read_failed = r.read_failed;
    dlg.show_preview(h);
    EXPECT_EQ(dlg.shown_text(), QString::fromUtf8(r.notice)) << r.category;
  }
  // Only the beginning is compared here, while the other notice must match in full.
  EXPECT_TRUE(QString::fromUtf8(PREVIEW_NONE_NOTICE).startsWith("\n\n\n\n\n\n" + QString(69, ' ') + "没有预览"));
  EXPECT_EQ(QString::fromUtf8(PREVIEW_UNSUPPORTED_NOTICE), "\n\n\n\n\n\n" + QString(60, ' ') + "暂不支持此类型文件预览");
}

TEST(PreviewWindow, PreviewFileReadsTheScannedImage) {
  REQUIRE_FIXTURE(image, "fat12");
  ui_scan scan(image);
  ASSERT_TRUE(scan.run());
  QWidget page;
  CPreView dlg(&page);
  dlg.make_page();
  // A child widget counts as visible only while its parent is shown, which the isVisible check
  // below needs.
  page.show();

  const file_ref jpg = scan.ref_of("/DOCS/wallpaper_emerald.jpg");
  const file_ref png = scan.ref_of("/favicon.png");
  const file_ref todo = scan.ref_of("/todo.txt");
  const file_ref ogg = scan.ref_of("/chime.ogg");
  // ref_of gives UINT32_MAX as the index of a path the scan did not find. Stopping here keeps a
  // missing fixture file from looking like a preview fault.
  ASSERT_NE(png.index, UINT32_MAX);
  ASSERT_NE(todo.index, UINT32_MAX);
  ASSERT_NE(ogg.index, UINT32_MAX);
  ASSERT_NE(jpg.index, UINT32_MAX);
  dlg.preview_file(scan.page, jpg);
  EXPECT_TRUE(dlg.showing_picture());
  EXPECT_EQ(dlg.title_text(), "文件预览 - wallpaper_emerald.jpg ( 10 KB )");
  EXPECT_FALSE(dlg.picture_size().isEmpty());
  dlg.preview_file(scan.page, png);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(dlg.showing_picture());
  EXPECT_EQ(dlg.picture_count(), 1);
  EXPECT_EQ(dlg.title_text(), "文件预览 - favicon.png ( 1 KB )");

  dlg.preview_file(scan.page, todo);
  EXPECT_FALSE(dlg.showing_picture());
  // The file is read a second time without the window, to get the expected text. Comparing it as
  // plain UTF-8 works because this text needs neither the GB18030 fallback nor a cut by the
  // window.
  const preview_data d = read_preview(scan.page, todo);
  ASSERT_EQ(d.status, PREVIEW_READ);
  EXPECT_FALSE(dlg.shown_text().isEmpty());
  EXPECT_EQ(dlg.shown_text(), QString::fromUtf8(reinterpret_cast<const char *>(d.bytes.data()), (qsizetype)d.bytes.size()));

  dlg.preview_file(scan.page, ogg);
  EXPECT_EQ(dlg.shown_text(), QString::fromUtf8(PREVIEW_UNSUPPORTED_NOTICE));
  // A valid folder with an index beyond its files must end in the notice, replacing the one left
  // by the ogg file.
  dlg.preview_file(scan.page, {todo.folder, 99999});
  EXPECT_EQ(dlg.shown_text(), QString::fromUtf8(PREVIEW_NONE_NOTICE));
}
