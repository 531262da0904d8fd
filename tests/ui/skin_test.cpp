// The skin layer: layout reader, controls, renderer, resource file, message boxes, message port.
#include "ui/skin/qt_port.h"
#include "ui/skin/render_manager.h"
#include "ui/skin/screenshots.h"
#include "ui/skin/skin_controls.h"
#include "ui/skin/skin_dialog.h"
#include "ui/skin/skin_message.h"
#include "test_main_support.h"

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Collects the skin's log lines while it lives.
using log_capture = skin_log_lines;

// Writes a layout into a temporary folder; path() is what a dialog is given.
class layout_file {
public:
  // The QFile goes out of scope at the end of the constructor, which flushes and closes it before
  // a dialog opens the path. Empty bytes still leave a file behind, so an empty layout is a
  // different case from a missing one.
  explicit layout_file(const QByteArray &xml) {
    path_ = dir_.filePath("layout.xml");
    QFile f(path_);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(xml);
  }
  QString path() const { return path_; }

private:
  // Deletes the folder and the layout in it when the object dies, so a layout_file has to live
  // until build_from_layout() has read it.
  QTemporaryDir dir_;
  QString path_;
};

// Hands out pointers from a ring of 16 static buffers. The slot is filled at n % 16 and n steps
// only in the return, so the result of call 0 stays valid until call 16 writes over it. Several
// results can therefore be used in one expression, as the three faces of SetFaces() are.
const char *face(const char *name) {
  static QByteArray keep[16];
  static int n = 0;
  keep[n % 16] = QByteArray("Kovrinta_Resource/common/") + name + ".svg";
  return keep[n++ % 16].constData();
}

QColor pixel(const QImage &img, int x, int y) { return img.pixelColor(x, y); }

} // namespace

// Builds one dialog with a control of each supported kind, then checks first what all controls
// share and after that the attributes of single kinds.
TEST(SkinLayout, CreatesEachKindWithIdGeometryAndText) {
  const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<window template="152" width="640" height="420">
  <control kind="button" id="3007" x="405" y="329" w="160" h="44" text="开始恢复" checkable="1" textcolor="255,255,255"
           normal="Kovrinta_Resource/common/btn_primary_normal.svg" hover="Kovrinta_Resource/common/btn_primary_hover.svg"/>
  <control kind="label" id="1035" x="300" y="60" w="290" h="40" text="请选择恢复模式" align="center"/>
  <control kind="checkbox" id="1040" x="10" y="10" w="120" h="20" text="全选" checked="1"/>
  <control kind="progress" id="1001" x="10" y="40" w="300" h="8" max="10000"/>
  <control kind="list" id="1022" x="10" y="60" w="280" h="200"/>
  <control kind="tree" id="1016" x="10" y="270" w="200" h="100"/>
  <control kind="richedit" id="1050" x="320" y="120" w="300" h="100" text="说明"/>
  <control kind="image" id="1060" x="600" y="10" w="32" h="32" image="Kovrinta_Resource/common/folder.svg"/>
  <control kind="label" id="1070" x="0" y="0" w="10" h="10" text="" visible="0" enabled="0"/>
  <control kind="edit" id="1020" x="11" y="80" w="290" h="22" text="D:\恢复" frame="0"/>
</window>)";
  layout_file lf(xml);
  CSkinDialog dlg(152, lf.path());
  ASSERT_TRUE(dlg.build_from_layout());
  EXPECT_EQ(dlg.template_id(), 152);
  EXPECT_EQ(dlg.size(), QSize(640, 420));

  struct expect {
    int id;
    const char *class_name;
    QRect geometry;
    // nullptr skips the text check for kinds without a text to compare; an empty string still
    // demands an empty text.
    const char *text;
  };
  const expect table[] = {
      {3007, "CSkinButton", {405, 329, 160, 44}, "开始恢复"}, {1035, "QLabel", {300, 60, 290, 40}, "请选择恢复模式"},
      {1040, "QCheckBox", {10, 10, 120, 20}, "全选"},         {1001, "QProgressBar", {10, 40, 300, 8}, nullptr},
      {1022, "CSkinListCtrl", {10, 60, 280, 200}, nullptr},  {1016, "QTreeWidget", {10, 270, 200, 100}, nullptr},
      {1050, "CSkinRichEdit", {320, 120, 300, 100}, "说明"}, {1060, "QLabel", {600, 10, 32, 32}, nullptr},
      {1070, "QLabel", {0, 0, 10, 10}, ""},                  {1020, "QLineEdit", {11, 80, 290, 22}, "D:\\恢复"},
  };
  // Catches controls made in excess, which the loop over the expected ids would not notice.
  EXPECT_EQ(dlg.control_ids().size(), (qsizetype)std::size(table));
  for (const expect &e : table) {
    SCOPED_TRACE(e.id);
    QWidget *c = dlg.control(e.id);
    ASSERT_NE(c, nullptr);
    // The meta object names the real class, so a plain QPushButton in place of CSkinButton would
    // fail here although a cast to the base would pass.
    EXPECT_STREQ(c->metaObject()->className(), e.class_name);
    EXPECT_EQ(c->parentWidget(), &dlg);
    EXPECT_EQ(c->geometry(), e.geometry);
    EXPECT_EQ(c->property("skin_id").toInt(), e.id);
    // Control 3007 is named "c3007", so it can also be found by object name.
    EXPECT_EQ(c->objectName(), QString("c%1").arg(e.id));
    if (e.text == nullptr)
      continue;
    QString text;
    // QAbstractButton covers both the skin button and the check box. The four bases are unrelated
    // to each other, so the order of the casts does not matter.
    if (auto *b = qobject_cast<QAbstractButton *>(c))
      text = b->text();
    else if (auto *l = qobject_cast<QLabel *>(c))
      text = l->text();
    else if (auto *t = qobject_cast<QTextEdit *>(c))
      text = t->toPlainText();
    else if (auto *ed = qobject_cast<QLineEdit *>(c))
      text = ed->text();
    EXPECT_EQ(text, QString::fromUtf8(e.text));
  }
  auto *start = dlg.control_as<CSkinButton>(3007);
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(start->isCheckable());
  EXPECT_EQ(start->TextColor(), RGB(255, 255, 255));
  EXPECT_EQ(start->Face("normal"), "Kovrinta_Resource/common/btn_primary_normal.svg");
  EXPECT_TRUE(dlg.control_as<QCheckBox>(1040)->isChecked());
  EXPECT_EQ(dlg.control_as<QProgressBar>(1001)->maximum(), 10000);
  EXPECT_TRUE(dlg.control_as<CSkinRichEdit>(1050)->isReadOnly());
  EXPECT_FALSE(dlg.control_as<QLabel>(1060)->pixmap().isNull());
  // The mask drops the vertical bits, so only the horizontal part of the alignment is pinned.
  EXPECT_EQ(dlg.control_as<QLabel>(1035)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  // isHidden() and not isVisible(): the dialog was never shown, so isVisible() would be false for
  // every control and prove nothing about visible="0".
  EXPECT_TRUE(dlg.control(1070)->isHidden());
  EXPECT_FALSE(dlg.control_as<QLineEdit>(1020)->hasFrame());
  EXPECT_FALSE(dlg.control(1070)->isEnabled());

  // Unknown ids and the wrong type give null.
  EXPECT_EQ(dlg.control(4242), nullptr);
  EXPECT_EQ(dlg.control(-1), nullptr);
  // Id 3007 exists but is a button, so the typed lookup gives null instead of a wrongly cast
  // pointer.
  EXPECT_EQ(dlg.control_as<QLabel>(3007), nullptr);
  // A second build reads nothing.
  EXPECT_FALSE(dlg.build_from_layout());
  EXPECT_EQ(dlg.control_ids().size(), (qsizetype)std::size(table));
}

// Runs build_from_layout() over one fault per row. A file that can't be read or has the wrong root
// fails the build; a faulty control is logged and left out while the controls after it are still
// made.
TEST(SkinLayout, FaultyLayoutsLogAndKeepGoing) {
  struct fault {
    const char *name;
    const char *xml; // nullptr: the file does not exist
    // The return value tells whether the window was read, not whether it has controls: the bad
    // geometry row builds with an empty id list.
    bool built;
    const char *log;
    // Compared element by element, so the order given by control_ids() counts as well.
    std::vector<int> ids; // controls that are made
  };
  // In the unknown kind row, control 5 is skipped and control 6 behind it is still made, which
  // gives {6}. The other template row only logs the mismatch and keeps its control.
  const fault table[] = {
      {"missing file", nullptr, false, "layout.xml missing (window 1)", {}},
      {"garbled xml", "<window template=\"1\"><control kind=\"label\" id=\"5\"", false, "unreadable", {}},
      {"not xml at all", "\x89PNG\r\n\x1a\n\xff\xfe", false, "unreadable", {}},
      {"empty file", "", false, "", {}},
      {"other root", "<dialog><control kind=\"label\" id=\"5\"/></dialog>", false, "no <window>", {}},
      {"unknown kind",
       "<window template=\"1\"><control kind=\"slider\" id=\"5\"/><control kind=\"label\" id=\"6\"/></window>", true,
       "unknown kind \"slider\"", {6}},
      {"kind missing", "<window template=\"1\"><control id=\"5\"/><control kind=\"label\" id=\"6\"/></window>", true,
       "unknown kind", {6}},
      {"id missing", "<window template=\"1\"><control kind=\"label\"/><control kind=\"label\" id=\"6\"/></window>", true,
       "without a valid id", {6}},
      {"id not a number", "<window template=\"1\"><control kind=\"label\" id=\"x7\"/></window>", true,
       "without a valid id", {}},
      {"id repeated",
       "<window template=\"1\"><control kind=\"label\" id=\"6\" text=\"a\"/><control kind=\"button\" id=\"6\"/></window>",
       true, "id 6 repeated", {6}},
      {"bad geometry", "<window template=\"1\"><control kind=\"label\" id=\"5\" w=\"-3\"/><control kind=\"label\" id=\"6\" x=\"1e\"/></window>",
       true, "bad geometry of control 5", {}},
      {"other template", "<window template=\"2\"><control kind=\"label\" id=\"5\"/></window>", true, "is for template 2",
       {5}},
  };
  for (const fault &f : table) {
    SCOPED_TRACE(f.name);
    // A fresh capture for each row keeps a line logged by an earlier fault from satisfying this
    // one.
    log_capture log;
    // Held outside the if so that the temporary folder is still there when the dialog reads the
    // file further down.
    std::unique_ptr<layout_file> lf;
    QString path = "/nonexistent/kovrinta/layout.xml";
    if (f.xml != nullptr) {
      lf = std::make_unique<layout_file>(QByteArray(f.xml));
      path = lf->path();
    }
    CSkinDialog dlg(1, path);
    EXPECT_EQ(dlg.build_from_layout(), f.built);
    EXPECT_FALSE(log.lines().isEmpty());
    EXPECT_TRUE(log.has(QString::fromUtf8(f.log))) << log.lines().join("\n").toStdString();
    QList<int> ids = dlg.control_ids();
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), f.ids);
    // Wrapping one side in std::string compares the characters; two plain char pointers would
    // compare addresses.
    if (f.name == std::string("id repeated")) {
      EXPECT_STREQ(dlg.control(6)->metaObject()->className(), "QLabel"); // the first one stays
    }
  }
}

// The path names an entry of the loaded resource file, where the other layout tests pass a path on
// disk. Without the resource file nothing below could work, hence the ASSERT with the folder in
// its message.
TEST(SkinLayout, ResourceLayoutReadsFromTheResourceFile) {
  ASSERT_TRUE(CRenderManager::GetInstance()->ResourceLoaded()) << "Kovrinta_Res.rcc not loaded from " KOVRINTA_RESOURCE_DIR;
  CSkinDialog dlg(900, "Kovrinta_Resource/common/demo.xml");
  ASSERT_TRUE(dlg.build_from_layout());
  ASSERT_NE(dlg.control_as<CSkinButton>(152), nullptr);
  EXPECT_EQ(dlg.control_as<CSkinButton>(152)->text(), "开始恢复");
}

namespace {

// Records the size of each paint_background() call and paints a strip over the lowest 20 rows, so
// a test can see both the arguments and where the drawing lands.
class hooked_dialog : public CSkinDialog {
public:
  using CSkinDialog::CSkinDialog;
  QList<QSize> calls;

protected:
  // With a height of 200 the strip covers y 180 to 199 over the full width.
  void paint_background(QPainter &painter, int width, int height) override {
    calls.append(QSize(width, height));
    CRenderManager::GetInstance()->DrawColor(painter, QRect(0, height - 20, width, 20), RGB(186, 7, 15));
  }
};

} // namespace

// Checks that the hook paints on top of a white ground and is given the current size, also after a
// resize.
TEST(SkinDialog, BackgroundHookGetsTheClientSizeOverWhite) {
  layout_file lf("<window template=\"144\" width=\"300\" height=\"200\"/>");
  hooked_dialog dlg(144, lf.path());
  ASSERT_TRUE(dlg.build_from_layout());
  dlg.setWindowFlag(Qt::FramelessWindowHint);
  dlg.show();
  // grab() renders the widget at once, so the hook has run by the next line without any turn of
  // the event loop. The pixel positions count on a device pixel ratio of 1.
  const QImage img = dlg.grab().toImage();
  ASSERT_FALSE(dlg.calls.isEmpty());
  EXPECT_EQ(dlg.calls.last(), QSize(300, 200));
  EXPECT_EQ(pixel(img, 150, 50), QColor(Qt::white));
  EXPECT_EQ(pixel(img, 150, 190), QColor(186, 7, 15));
  // Row 179 is the last one above the strip, since 200 - 20 = 180 is its first.
  EXPECT_EQ(pixel(img, 150, 179), QColor(Qt::white));

  dlg.resize(420, 260);
  const QImage bigger = dlg.grab().toImage();
  EXPECT_EQ(dlg.calls.last(), QSize(420, 260));
  // The strip has moved to y 240 to 259, and x 410 lies beyond the old width of 300, so a stale
  // size would leave this pixel white.
  EXPECT_EQ(pixel(bigger, 410, 250), QColor(186, 7, 15));
}

// Compares the same pixels with the edge off, on, and on inside a child page.
TEST(SkinDialog, ExtrudeEdgesTopLevelWindowsOnly) {
  layout_file lf("<window template=\"102\" width=\"200\" height=\"100\"/>");
  CSkinDialog dlg(102, lf.path());
  ASSERT_TRUE(dlg.build_from_layout());
  dlg.setWindowFlag(Qt::FramelessWindowHint);
  EXPECT_FALSE(dlg.extrude());
  EXPECT_EQ(pixel(dlg.grab().toImage(), 199, 50), QColor(Qt::white));
  dlg.SetExtrude(true);
  EXPECT_TRUE(dlg.extrude());
  const QImage on = dlg.grab().toImage();
  // Probes the rightmost column and then the lowest row of the 200 x 100 window. Only a difference
  // from white is demanded, so the shade of the edge may change freely.
  EXPECT_NE(pixel(on, 199, 50), QColor(Qt::white));
  EXPECT_NE(pixel(on, 100, 99), QColor(Qt::white));
  EXPECT_EQ(pixel(on, 100, 50), QColor(Qt::white));

  // As a page inside another window the edge is not drawn.
  QWidget host;
  host.resize(400, 300);
  // The file says template 102, so this build logs a mismatch but still returns true, as in the
  // faulty layout table.
  CSkinDialog page(103, lf.path(), &host);
  ASSERT_TRUE(page.build_from_layout());
  page.make_page();
  page.SetExtrude(true);
  // Shows that the page is really a child window at this point; otherwise the white pixel below
  // would say nothing about pages.
  EXPECT_FALSE(page.isWindow());
  EXPECT_EQ(pixel(page.grab().toImage(), 199, 50), QColor(Qt::white));
}

// Paints six shapes that don't touch each other into one image, then probes pixels on both sides
// of each border to catch errors of one pixel.
TEST(RenderManager, DrawingCallsPaintExactPixels) {
  CRenderManager *rm = CRenderManager::GetInstance();
  const QColor grey(200, 200, 200), dark(100, 100, 100), red(186, 7, 15);
  // A format without alpha, so the colours read back can be compared exactly.
  QImage img(60, 40, QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    // The inner block ends the painter before the image is read.
    QPainter p(&img);
    rm->DrawColor(p, QRect(2, 3, 4, 5), RGB(186, 7, 15));                      // x 2..5, y 3..7
    // For DrawLine() the QRect only carries two end points: topLeft() is the start and
    // bottomRight() the end. Building it from two QPoints keeps both exact, where the form with
    // width and height would need one added to each length.
    rm->DrawLine(p, QRect(QPoint(10, 30), QPoint(40, 30)), 1, RGB(200, 200, 200)); // horizontal
    rm->DrawLine(p, QRect(QPoint(50, 5), QPoint(50, 35)), 1, RGB(100, 100, 100));  // vertical
    rm->DrawLine(p, QRect(QPoint(10, 35), QPoint(20, 35)), 2, RGB(100, 100, 100)); // 2 pixels down
    rm->DrawRect(p, QRect(20, 2, 20, 20), 1, RGB(200, 200, 200));                // x 20..39, y 2..21
    // The extra width grows inwards: 24 + 8 - 1 = 31 stays the last column, and pixel 26,8 is
    // already inside the frame.
    rm->DrawRect(p, QRect(24, 6, 8, 8), 2, RGB(100, 100, 100));                  // x 24..31, y 6..13
  }
  struct probe {
    int x, y;
    QColor c;
  };
  const QColor white(Qt::white);
  // Each group holds pixels that must have the colour and neighbours that must still be white.
  const probe table[] = {
      // fill: corners in, neighbours out
      {2, 3, red}, {5, 7, red}, {1, 3, white}, {6, 7, white}, {2, 8, white}, {2, 2, white},
      // horizontal line: both ends drawn, nothing past them or below
      {10, 30, grey}, {40, 30, grey}, {9, 30, white}, {41, 30, white}, {25, 31, white}, {25, 29, white},
      // vertical line
      {50, 5, dark}, {50, 35, dark}, {50, 4, white}, {50, 36, white}, {49, 20, white}, {51, 20, white},
      // width 2: y 35 and 36
      {15, 35, dark}, {15, 36, dark}, {15, 37, white}, {15, 34, white},
      // frame of width 1: the edge pixels, not the inside, not outside
      {20, 2, grey}, {39, 21, grey}, {39, 2, grey}, {20, 21, grey}, {30, 2, grey}, {20, 10, grey},
      {21, 3, white}, {40, 10, white}, {30, 22, white}, {19, 10, white},
      // frame of width 2
      {24, 6, dark}, {25, 7, dark}, {31, 13, dark}, {30, 12, dark}, {26, 8, white}, {29, 11, white},
  };
  for (const probe &pr : table)
    EXPECT_EQ(pixel(img, pr.x, pr.y), pr.c) << "at " << pr.x << "," << pr.y;
}

// Slanted and broken lines can't be pinned pixel by pixel, so the ends and middle of the first are
// probed and the painted pixels of the second are counted.
TEST(RenderManager, DiagonalAndDashedLinesReachBothEnds) {
  CRenderManager *rm = CRenderManager::GetInstance();
  QImage img(40, 40, QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    rm->DrawLine(p, QRect(QPoint(5, 5), QPoint(30, 30)), 1, RGB(0, 0, 0));
    // With the last argument at 2 the line gets gaps; the calls that leave it out draw a solid
    // line.
    rm->DrawLine(p, QRect(QPoint(0, 38), QPoint(39, 38)), 1, RGB(0, 0, 255), 2);
  }
  EXPECT_EQ(pixel(img, 5, 5), QColor(Qt::black));
  EXPECT_EQ(pixel(img, 17, 17), QColor(Qt::black));
  EXPECT_EQ(pixel(img, 30, 30), QColor(Qt::black));
  // A corner of the rectangle spanned by the two points: it stays white because only the diagonal
  // is drawn.
  EXPECT_EQ(pixel(img, 17, 5), QColor(Qt::white));
  int blue = 0;
  for (int x = 0; x < 40; x++)
    blue += pixel(img, x, 38) == QColor(0, 0, 255);
  EXPECT_GT(blue, 5);
  EXPECT_LT(blue, 40); // dotted, not solid
}

TEST(RenderManager, ColourValuesKeepRedInTheLowByte) {
  // 200 is 0xC8 in the low byte, 100 is 0x64 above it and 50 is 0x32 on top, which gives 0x3264C8.
  EXPECT_EQ(RGB(200, 100, 50), 0x3264C8u);
  EXPECT_EQ(qcolor(RGB(186, 7, 15)), QColor(186, 7, 15));
  // The same number read as a Qt QRgb would be red, so these values have to pass through qcolor()
  // before they reach Qt.
  EXPECT_EQ(qcolor(0x00FF0000), QColor(0, 0, 255));
}

TEST(RenderManager, TextSizeFollowsTextAndFont) {
  CRenderManager *rm = CRenderManager::GetInstance();
  QImage img(10, 10, QImage::Format_RGB32);
  QPainter p(&img);
  QFont f(QStringLiteral("微软雅黑"));
  f.setPointSize(12);
  const QSize one = rm->GetTextSize(p, QStringLiteral("文件导出"), f);
  const QSize two = rm->GetTextSize(p, QStringLiteral("文件导出文件导出"), f);
  EXPECT_GT(one.width(), 20);
  // The metrics are taken for the image, so both sides use the resolution of the device the
  // painter draws on.
  EXPECT_EQ(one.height(), QFontMetrics(f, &img).height());
  // Twice the text is twice as wide up to rounding, for which 2 pixels are allowed.
  EXPECT_NEAR(two.width(), 2 * one.width(), 2);
  EXPECT_EQ(rm->GetTextSize(p, QString(), f).width(), 0);
  f.setPointSize(21);
  EXPECT_GT(rm->GetTextSize(p, QStringLiteral("文件导出"), f).width(), one.width());
  // Two lines with a flag of their own.
  const QSize lines = rm->GetTextSize(p, "a\nb", f, Qt::TextExpandTabs);
  EXPECT_GE(lines.height(), 2 * QFontMetrics(f, &img).height() - 2);
}

TEST(RenderManager, FontSubstituteGivesTheChineseFace) {
  // Lower case on the left, so the spelling of the installed substitute's name doesn't matter.
  EXPECT_EQ(QFont::substitute(QStringLiteral("微软雅黑")).toLower(), "wenquanyi micro hei");
  CRenderManager *rm = CRenderManager::GetInstance();
  // The render manager is shared by all tests, so its default font is saved here and put back at
  // the end.
  const QFont before = rm->DefaultFont();
  rm->SetDefaultFont(QStringLiteral("微软雅黑"), 12, 1, 0, 1);
  // family() gives the name that was asked for; Qt applies the substitute only when it looks for a
  // matching font.
  EXPECT_EQ(rm->DefaultFont().family(), "微软雅黑");
  EXPECT_EQ(rm->DefaultFont().pointSize(), 12);
  EXPECT_TRUE(rm->DefaultFont().bold());
  EXPECT_FALSE(rm->DefaultFont().italic());
  EXPECT_TRUE(rm->DefaultFont().underline());
  // The checks above are EXPECTs and not ASSERTs, so a failed one still reaches this restore.
  rm->SetDefaultFont(before.family(), before.pointSize(), before.bold(), before.italic(), before.underline());
}

TEST(RenderManager, ImagesFromTheResourceFile) {
  CRenderManager *rm = CRenderManager::GetInstance();
  ASSERT_TRUE(rm->ResourceLoaded());
  const QPixmap natural = rm->Image("Kovrinta_Resource/common/btn_primary_normal.svg");
  // Without a size the picture comes out in its own dimensions; the next call scales it to 80 x
  // 30, which also changes the proportions.
  EXPECT_EQ(natural.size(), QSize(160, 44));
  const QImage sized = rm->Image("Kovrinta_Resource/common/btn_primary_normal.svg", QSize(80, 30)).toImage();
  EXPECT_EQ(sized.size(), QSize(80, 30));
  EXPECT_EQ(sized.pixelColor(40, 15), QColor(0x00, 0x87, 0xFF));
  log_capture log;
  // A missing picture gives a null pixmap and a log line, not an exception or a placeholder, and
  // asking for a size makes no difference.
  EXPECT_TRUE(rm->Image("Kovrinta_Resource/common/no_such_face.svg").isNull());
  EXPECT_TRUE(rm->Image("Kovrinta_Resource/common/no_such_face.png", QSize(4, 4)).isNull());
  EXPECT_TRUE(log.has("no_such_face.svg missing or unreadable"));
}

// Tries to load from a folder without the file and from one with junk in it, then checks that
// neither attempt disturbs the resources already in use.
TEST(RenderManager, MissingOrBadResourceFileGivesTheMessage) {
  CRenderManager *rm = CRenderManager::GetInstance();
  const QString saved = rm->GetWorkDirectory();
  QTemporaryDir empty, bad;
  QFile junk(bad.filePath("Kovrinta_Res.rcc"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("this is not a resource file");
  // Closing writes the junk to disk; without it the loader might see an empty file.
  junk.close();
  for (const QString &dir : {empty.path(), bad.path()}) {
    SCOPED_TRACE(dir.toStdString());
    log_capture log;
    rm->SetWorkDirectory(dir);
    QString message;
    EXPECT_FALSE(load_skin_resources(&message));
    // The text is the same for a missing and for an unreadable file; only the log can tell them
    // apart.
    EXPECT_EQ(message, QStringLiteral("加载皮肤资源模块Q7ZR_Res.dll失败"));
    EXPECT_FALSE(log.lines().isEmpty());
    // The message pointer is optional, and the result is the same without it.
    EXPECT_FALSE(load_skin_resources(nullptr));
  }
  // Has to come before the last load, which needs the real folder to succeed again.
  rm->SetWorkDirectory(saved);
  // The module loaded before stays in force.
  EXPECT_TRUE(rm->ResourceLoaded());
  EXPECT_TRUE(QFile::exists(":/Kovrinta_Resource/common/demo.xml"));
  QString message;
  // Loading once more while the resources are in force succeeds and leaves the message empty.
  EXPECT_TRUE(load_skin_resources(&message));
  EXPECT_TRUE(message.isEmpty());
}

// Checks which face stands for each state, including states without a face of their own, and then
// that the painted button follows CurrentState().
TEST(SkinButton, FacesFollowTheButtonState) {
  CSkinButton b;
  b.resize(160, 44);
  b.setText("开始恢复");
  b.SetTextColor(RGB(255, 255, 255));
  // No face is given for the checked state, so the table below expects it to fall back to the
  // pressed one.
  b.SetFaces(face("btn_primary_normal"), face("btn_primary_hover"), face("btn_primary_pressed"));
  struct fallback {
    const char *state;
    const char *expected;
  };
  const fallback table[] = {{"normal", "btn_primary_normal"},
                            {"hover", "btn_primary_hover"},
                            {"pressed", "btn_primary_pressed"},
                            {"checked", "btn_primary_pressed"}};
  for (const fallback &f : table)
    EXPECT_TRUE(b.Face(f.state).contains(f.expected)) << f.state;
  CSkinButton only;
  // With a single face the other three states fall back to it.
  only.SetFaces(face("btn_secondary_normal"));
  for (const char *s : {"normal", "hover", "pressed", "checked"})
    EXPECT_TRUE(only.Face(s).contains("btn_secondary_normal")) << s;

  EXPECT_EQ(b.CurrentState(), "normal");
  const QImage normal = b.grab().toImage();
  EXPECT_EQ(normal.pixelColor(8, 8), QColor(0x00, 0x87, 0xFF));
  // The text is drawn in white over the face.
  int light = 0;
  // The blue face has a lightness of (255 + 0) / 2 = 127, far below 200, so its own pixels are not
  // counted as text.
  for (int y = 0; y < normal.height(); y++)
    for (int x = 0; x < normal.width(); x++)
      light += normal.pixelColor(x, y).lightness() > 200;
  EXPECT_GT(light, 40);

  b.setDown(true);
  EXPECT_EQ(b.CurrentState(), "pressed");
  EXPECT_EQ(b.grab().toImage().pixelColor(8, 8), QColor(0x00, 0x6F, 0xD1));
  // The button is released first so that the checked state is tested on its own.
  b.setDown(false);
  b.setCheckable(true);
  b.setChecked(true);
  EXPECT_EQ(b.CurrentState(), "checked");
  // Qt clears the checked flag when a button stops being checkable, so the state returns to normal
  // without setChecked(false).
  b.setCheckable(false);
  EXPECT_EQ(b.CurrentState(), "normal");

  // A click still clicks.
  QSignalSpy clicked(&b, &QPushButton::clicked);
  b.show();
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
}

// Covers the index rules of the list: inserts past the end are appended and return the index
// really used, setters refuse a bad index with false, and getters answer it with an empty text.
TEST(SkinListCtrl, RowsColumnsAndSelection) {
  CSkinListCtrl list;
  list.resize(400, 200);
  EXPECT_EQ(list.InsertColumn(0, "名称", 150), 0);
  EXPECT_EQ(list.InsertColumn(5, "大小", 80), 1); // past the end: appended
  EXPECT_EQ(list.columnCount(), 2);
  EXPECT_EQ(list.columnWidth(0), 150);
  EXPECT_EQ(list.headerItem()->text(1), "大小");

  // The rows grow as b, then a b, then a b d because 99 is cut to 2, and then a b c d because c
  // goes in front of d.
  EXPECT_EQ(list.InsertItem(0, "b"), 0);
  EXPECT_EQ(list.InsertItem(0, "a"), 0);
  EXPECT_EQ(list.InsertItem(99, "d"), 2);
  EXPECT_EQ(list.InsertItem(2, "c"), 2);
  EXPECT_EQ(list.GetItemCount(), 4);
  for (int r = 0; r < 4; r++)
    EXPECT_EQ(list.GetItemText(r, 0), QString(QChar('a' + r)));
  EXPECT_TRUE(list.SetItemText(1, 1, "2 KB"));
  // With four rows and two columns, row 4 and column 2 are the first indexes out of range.
  EXPECT_FALSE(list.SetItemText(4, 0, "x"));
  EXPECT_FALSE(list.SetItemText(0, 2, "x"));
  EXPECT_EQ(list.GetItemText(1, 1), "2 KB");
  EXPECT_EQ(list.GetItemText(9, 0), "");
  EXPECT_TRUE(list.SetItemData(3, 77));
  EXPECT_EQ(list.GetItemData(3), 77u);
  // A row whose data was never set reads as 0, so a stored 0 can't be told from no data.
  EXPECT_EQ(list.GetItemData(0), 0u);

  // A column inserted in the middle moves the later texts along.
  EXPECT_EQ(list.InsertColumn(1, "类型", 60), 1);
  EXPECT_EQ(list.headerItem()->text(2), "大小");
  EXPECT_EQ(list.GetItemText(1, 2), "2 KB");
  EXPECT_EQ(list.GetItemText(1, 1), "");
  EXPECT_EQ(list.columnWidth(2), 80);

  EXPECT_EQ(list.GetFirstSelectedRow(), -1);
  list.SelectRow(2);
  EXPECT_EQ(list.GetFirstSelectedRow(), 2);

  list.show();
  // The row rectangles and mouse events used next need a window that is laid out and on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  QSignalSpy dbl(&list, &CSkinListCtrl::rowDoubleClicked);
  const QRect r = list.visualItemRect(list.topLevelItem(1));
  // What a double click delivers to a widget: a click, then the double-click event.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, r.center());
  // visualItemRect() gives viewport coordinates, so the events go to the viewport and not to the
  // list itself.
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, r.center());
  ASSERT_EQ(dbl.count(), 1);
  EXPECT_EQ(dbl.at(0).at(0).toInt(), 1);

  list.DeleteAllItems();
  EXPECT_EQ(list.GetItemCount(), 0);
  EXPECT_EQ(list.GetFirstSelectedRow(), -1);
  // Deleting the items leaves the columns alone: two from the start and one inserted later.
  EXPECT_EQ(list.columnCount(), 3);
}

// While a capture lives, message boxes are recorded and answered with its value instead of being
// shown. Captures nest, and the end of the inner one gives the calls back to the outer one.
TEST(SkinMessage, CaptureRecordsAndAnswers) {
  {
    skin_message_capture boxes(SKIN_IDYES);
    EXPECT_EQ(skin_message_box(nullptr, "请选择需要恢复的文件", "沃岚数据恢复"), SKIN_IDYES);
    {
      skin_message_capture inner(SKIN_IDNO);
      EXPECT_EQ(skin_message_box(nullptr, "二", QString(), SKIN_MB_YESNO | SKIN_MB_ICONQUESTION), SKIN_IDNO);
      EXPECT_EQ(inner.texts(), QStringList{"二"});
      EXPECT_EQ(inner.boxes()[0].type, (unsigned)(SKIN_MB_YESNO | SKIN_MB_ICONQUESTION));
    }
    // The outer capture is back in force.
    skin_message_box(nullptr, "三");
    // The box answered by the inner capture is absent here: a call is recorded by the innermost
    // capture only.
    EXPECT_EQ(boxes.texts(), (QStringList{"请选择需要恢复的文件", "三"}));
    EXPECT_EQ(boxes.boxes()[0].caption, "沃岚数据恢复");
  }
  // Without a hook a real box opens: close it from the event loop.
  const skin_message_hook unexpected = set_skin_message_hook({});
  // Has to be set up before the call below, which blocks until the box is closed. The timer fires
  // inside the event loop that the box runs.
  QTimer::singleShot(50, [] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *box = qobject_cast<QDialog *>(w); box != nullptr && box->isVisible())
        box->reject();
  });
  // The box was rejected, yet a call with the default type answers SKIN_IDOK.
  EXPECT_EQ(skin_message_box(nullptr, "保存进度成功！", "沃岚数据恢复"), SKIN_IDOK);
  set_skin_message_hook(unexpected);
}

namespace {

// Counts how many of its objects are alive, which shows whether the port frees the parameters of
// messages it never delivers. The counter is atomic because objects are made and freed on
// different threads, and it has to outlive every one of them.
struct counted_param : message_param {
  explicit counted_param(std::atomic<int> &n) : alive(n) { alive++; }
  ~counted_param() override { alive--; }
  std::atomic<int> &alive;
};

// Records each message it is given. The lists have no lock, which holds only as long as the port
// calls on_message() on the GUI thread alone.
class recording_window : public message_handler {
public:
  long on_message(port_message &m) override {
    threads.append(QThread::currentThread());
    ids.append(m.id);
    // A message without a parameter, or with one of another type, makes the cast give null and
    // adds no value.
    if (auto *p = dynamic_cast<int_param *>(m.param.get()))
      values.append(p->value);
    // The answer depends on the id, so a sender can tell a real reply from the -1 of an
    // undelivered message and from an untouched 0.
    return 100 + (long)m.id;
  }
  QList<QThread *> threads;
  QList<unsigned> ids;
  QList<int> values;
};

// Runs the GUI event loop until done() holds or the time is up. Workers blocked in send_message()
// need this loop to be answered, so joining them without it would hang.
bool wait_for(const std::function<bool()> &done, int ms = 5000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The condition is tested before the clock, so one that already holds succeeds even with no time
  // left.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    // Handles what is pending but doesn't wait for more, so done() is tested again soon even when
    // no event arrives.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

} // namespace

TEST(QtMessagePort, WorkerPostAndSendArriveOnTheGuiThread) {
  qt_message_port port;
  recording_window win;
  // Declared after the port and the window, so it is destroyed first and unregisters while both
  // still exist.
  receiver_registration reg(port, &win);
  std::atomic<long> sent_result{0};
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    for (int i = 0; i < 3; i++)
      post_message(port, reg.id(), WM_SCAN_PROGRESS, std::make_unique<int_param>(i));
    // The send queues behind the three posts and blocks until the handler has answered, so its
    // return means that the posts were handled too.
    sent_result = send_message(port, reg.id(), WM_FS_RESULTS);
    finished = true;
  });
  EXPECT_TRUE(wait_for([&] { return finished.load(); }));
  // Joined only after finished is set; by then the worker no longer needs the event loop.
  worker.join();
  EXPECT_EQ(sent_result.load(), 100 + (long)WM_FS_RESULTS);
  ASSERT_EQ(win.ids.size(), 4);
  EXPECT_EQ(win.ids, (QList<unsigned>{WM_SCAN_PROGRESS, WM_SCAN_PROGRESS, WM_SCAN_PROGRESS, WM_FS_RESULTS}));
  EXPECT_EQ(win.values, (QList<int>{0, 1, 2}));
  for (QThread *t : win.threads)
    EXPECT_EQ(t, QThread::currentThread());

  // A send from the GUI thread itself runs at once.
  EXPECT_EQ(send_message(port, reg.id(), WM_SHOW_MODES), 100 + (long)WM_SHOW_MODES);
  EXPECT_EQ(win.ids.size(), 5);
}

// Four workers with ten sends each make 40. Only right answers are counted, so a reply that is
// lost or handed to the wrong sender keeps done below 40.
TEST(QtMessagePort, SendsFromManyWorkersAllComeBack) {
  qt_message_port port;
  recording_window win;
  receiver_registration reg(port, &win);
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; t++)
    workers.emplace_back([&] {
      for (int i = 0; i < 10; i++)
        if (send_message(port, reg.id(), WM_EXPORT_PROGRESS) == 100 + (long)WM_EXPORT_PROGRESS)
          done++;
    });
  EXPECT_TRUE(wait_for([&] { return done.load() == 40; }));
  for (auto &w : workers)
    w.join();
  // Reading the list without a lock is fine here because the workers are joined and the handler
  // ran on this thread.
  EXPECT_EQ(win.ids.size(), 40);
}

// Removes a receiver while posts and a blocked send are waiting for it. These must be freed and
// answered without delivery, while the message for the other window still arrives.
TEST(QtMessagePort, ReceiverRemovedWhileQueuedGetsNothing) {
  qt_message_port port;
  recording_window win, other;
  receiver_registration reg(port, &win);
  receiver_registration keep(port, &other);
  std::atomic<int> alive{0};

  // Posts queued for a window that goes before the event loop runs are dropped and freed.
  std::thread poster([&] {
    for (int i = 0; i < 5; i++)
      post_message(port, reg.id(), WM_DEEP_RESULTS, std::make_unique<counted_param>(alive));
    post_message(port, keep.id(), WM_SCAN_STOPPED);
  });
  // Posting doesn't wait for delivery, so this join needs no event loop.
  poster.join();
  EXPECT_EQ(alive.load(), 5);
  // Five posts for the first window and one for the other; nothing is taken out until events are
  // processed.
  EXPECT_EQ(port.queued(), 6u);

  // A sender waiting on that window is answered -1.
  std::atomic<long> sent{0};
  std::thread sender([&] { sent = send_message(port, reg.id(), WM_SCAN_BACK, std::make_unique<counted_param>(alive)); });
  // Waits by sleeping and not through wait_for(), which would run the event loop and deliver the
  // messages that have to stay queued.
  while (port.queued() < 7)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Taken before release(), since the old id is needed again further down.
  const receiver_id gone = reg.id();
  // Drops the five posts and the waiting send and wakes the sender, which is why the join below
  // works without the event loop.
  reg.release();
  sender.join();
  EXPECT_EQ(sent.load(), -1);
  // Five posted parameters and the one of the send are all freed.
  EXPECT_EQ(alive.load(), 0);

  EXPECT_TRUE(wait_for([&] { return other.ids.size() == 1; }));
  // One more pass gives a stray delivery the chance to show up before the window is checked.
  QCoreApplication::processEvents();
  EXPECT_TRUE(win.ids.isEmpty());
  EXPECT_EQ(other.ids, QList<unsigned>{WM_SCAN_STOPPED});

  // Later messages to the old handle go nowhere.
  post_message(port, gone, WM_SCAN_BACK, std::make_unique<counted_param>(alive));
  // The post before frees its parameter at once and this send returns instead of blocking, so a
  // stale id can't hang a caller.
  EXPECT_EQ(send_message(port, gone, WM_SCAN_BACK), -1);
  EXPECT_EQ(alive.load(), 0);
  EXPECT_EQ(port.queued(), 0u);
}

// Closes the port under a blocked sender and deletes it while its wake-up event may still be
// pending.
TEST(QtMessagePort, ClosedPortAnswersWaitingSenders) {
  auto port = std::make_unique<qt_message_port>();
  recording_window win;
  // Added by hand and not through receiver_registration, which would still refer to the port at
  // the end of the test, after its deletion.
  const receiver_id id = port->add_receiver(&win);
  std::atomic<long> sent{0};
  std::thread sender([&] { sent = send_message(*port, id, WM_SCAN_BACK); });
  // Makes sure the message is queued before the port closes, so that the waiting case is the one
  // tested.
  while (port->queued() < 1)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  port->close();
  sender.join();
  EXPECT_EQ(sent.load(), -1);
  // Only after the join, because the sender still uses the port until its call returns.
  port.reset();
  QCoreApplication::processEvents(); // the wake-up of the deleted port goes nowhere
  EXPECT_TRUE(win.ids.isEmpty());
}

// Fills the shared list of screenshots with one window that works and one factory that gives null,
// adds the program's own, and saves them all.
TEST(Screenshots, RegisteredWindowsAreSavedAsPng) {
  clear_screenshots();
  register_screenshot("plain", [] {
    auto *w = new QLabel("样例");
    w->resize(120, 40);
    return static_cast<QWidget *>(w);
  });
  register_screenshot("none", [] { return static_cast<QWidget *>(nullptr); });
  register_window_screenshots();
  // Names keep the order of registration, so the one registered before the program's own windows
  // comes first.
  EXPECT_EQ(screenshot_names().first(), "plain");
  EXPECT_TRUE(screenshot_names().contains("skin_demo"));
  QTemporaryDir dir;
  QStringList written;
  // The return value counts the failures, not the files written. The shots folder doesn't exist
  // yet and is made by the call.
  EXPECT_EQ(save_screenshots(dir.filePath("shots"), &written), 1); // "none" fails
  EXPECT_TRUE(written.contains(dir.filePath("shots/plain.png")));
  QImage plain(dir.filePath("shots/plain.png"));
  EXPECT_EQ(plain.size(), QSize(120, 40));
  QImage demo(dir.filePath("shots/skin_demo.png"));
  // Stops here when the picture is missing, as the pixel check below would have nothing to read.
  ASSERT_FALSE(demo.isNull());
  EXPECT_EQ(demo.size(), QSize(560, 360));
  // The primary button of the sample window shows its blue face.
  EXPECT_EQ(demo.pixelColor(380, 304), QColor(0x00, 0x87, 0xFF));
  // Leaves the shared list empty for later tests.
  clear_screenshots();
}
