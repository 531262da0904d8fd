// The recovery-mode page: its controls, the six modes with their words and texts, the start
// button, and the left panel.
#include "test_main_support.h"

#include "ui/app/label_style.h"
#include "ui/front/front_dlg.h"
#include "ui/skin/qt_port.h"
#include "ui/skin/skin_controls.h"

#include <QImage>
#include <QTest>

namespace {

// The port is declared first because the recorder and the page are both built on it, and it is
// destroyed after them. The recorder takes the main window's place: the page posts to its id.
struct front_fixture {
  qt_message_port port;
  message_recorder main_window{port};
  CFrontDlg page{port, main_window.id()};
  front_fixture() {
    page.make_page();
    page.resize(998, 598);
    page.show(); // a hidden window gets its size changes only when shown
  }
  // Goes through a real mouse event on the control, so the button's own checked state changes as
  // it does for a user.
  void click(int id) { QTest::mouseClick(page.control(id), Qt::LeftButton); }
};

TEST(FrontPage, LabelsSitWhereAndHowTheModeTextsAreShown) {
  front_fixture f;
  const struct {
    int id;
    QRect place;
    int points;
    COLORREF colour;
  } cases[] = {
      {1035, {300, 60, 590, 40}, 16, RGB(49, 49, 49)},  {1036, {305, 115, 600, 30}, 14, RGB(55, 55, 55)},
      {1037, {340, 168, 600, 30}, 12, RGB(70, 70, 70)}, {1038, {340, 213, 600, 30}, 12, RGB(70, 70, 70)},
      {1039, {340, 258, 600, 30}, 12, RGB(70, 70, 70)}, {1040, {340, 303, 600, 30}, 12, RGB(70, 70, 70)},
      {1041, {340, 348, 600, 30}, 12, RGB(70, 70, 70)}, {1042, {340, 393, 600, 30}, 12, RGB(70, 70, 70)},
  };
  // Both the geometry and the style are compared, because label_style_of() keeps the point size,
  // colour and spacing apart from the label's QFont, of which only the family is checked.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.id);
    auto *label = f.page.control_as<QLabel>(c.id);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->geometry(), c.place);
    const label_style s = label_style_of(label);
    EXPECT_EQ(s.points, c.points);
    EXPECT_EQ(s.text, c.colour);
    EXPECT_EQ(s.spacing, 2);
    EXPECT_FALSE(s.opaque_white);
    EXPECT_EQ(label->font().family(), QStringLiteral("微软雅黑"));
  }
  EXPECT_EQ(f.page.control_as<QLabel>(1036)->text(), QStringLiteral("本功能支持："));
  for (int id = 3001; id <= 3007; id++)
    EXPECT_NE(f.page.control_as<CSkinButton>(id), nullptr) << id;
}

TEST(FrontPage, StartButtonFollowsTheBottomRightCorner) {
  front_fixture f;
  // The offsets are fixed from the right and bottom edges: at 998 x 598 the button sits at (803,
  // 527).
  for (const QSize size : {QSize(998, 598), QSize(1278, 760)}) {
    f.page.resize(size);
    EXPECT_EQ(f.page.control(3007)->pos(), QPoint(size.width() - 195, size.height() - 71));
  }
}

TEST(FrontPage, EachModeGivesItsWordAndTexts) {
  front_fixture f;
  const struct {
    int button, word;
    const char *headline, *third_line, *last_line;
  } cases[] = {
      {3002, 3, "恢复格式化前的磁盘中的文件", "·磁盘文件变成奇怪文件名", "·以列表方式展示丢失的文件，方便预览和恢复操作"},
      {3003, 3, "抢救恢复任何USB存储设备里的文件数据", "·文件目录变成乱码的USB设备",
       "·以列表方式展示丢失的文件，方便预览和恢复操作"},
      {3004, 1, "恢复回收站被清空的文件", "·边扫描边恢复，高效率找回文件", "·以列表方式展示丢失的文件，方便预览和恢复操作"},
      {3005, 4, "恢复丢失分区中的文件", "·提示未格式化(此问题亦可尝试误格式化恢复功能)",
       "·以列表方式展示丢失的文件，方便预览和恢复操作"},
      {3006, 3, "进行全面恢复，深度扫描磁盘，适合绝对多数情况", "·恢复不被系统识别的分区(如：RAW分区或非Windows分区)",
       "·以列表方式展示丢失的文件，方便预览和恢复操作"},
      {3001, 1, "文件被删除或不明原因丢失，但其他文件正常的情况", "·精准快速地扫描文件系统数据",
       "·以列表方式展示丢失的文件，方便预览和恢复操作"},
  };
  // One page goes through all the cases. 3001 comes last because it is checked when the page
  // opens, so by then its click is a real change of mode.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.button);
    f.click(c.button);
    EXPECT_EQ(f.page.selected_mode, c.word);
    // Checked apart from the word, since several buttons share one: 3002, 3003 and 3006 all give
    // 3, while 3001 and 3004 give 1.
    EXPECT_EQ(f.page.checked_button(), c.button);
    const QStringList texts = f.page.shown_texts();
    ASSERT_EQ(texts.size(), 7);
    // Entry 0 is the headline and entries 1 to 6 are the lines under it, so the third line is at
    // index 3 and the last at index 6.
    EXPECT_EQ(texts[0], QString::fromUtf8(c.headline));
    EXPECT_EQ(texts[3], QString::fromUtf8(c.third_line));
    EXPECT_EQ(texts[6], QString::fromUtf8(c.last_line));
    for (int id = 3001; id <= 3006; id++)
      EXPECT_EQ(f.page.control_as<CSkinButton>(id)->isChecked(), id == c.button) << id;
  }
}

TEST(FrontPage, OpensOnDeletedFilesAndAClickOnTheCheckedModeChangesNothing) {
  front_fixture f;
  EXPECT_EQ(f.page.selected_mode, 1);
  EXPECT_EQ(f.page.checked_button(), 3001);
  EXPECT_EQ(f.page.shown_texts().value(1), QStringLiteral("·恢复被误操作删除的文件"));
  EXPECT_TRUE(f.page.control_as<CSkinButton>(3001)->isChecked());

  // Moves off the opening mode first, so that a second click which fell back to the default would
  // show up as word 1 instead of 4.
  f.click(3005);
  const QStringList before = f.page.shown_texts();
  f.click(3005); // the checked one again: it stays checked, the texts stay
  EXPECT_TRUE(f.page.control_as<CSkinButton>(3005)->isChecked());
  EXPECT_EQ(f.page.shown_texts(), before);
  EXPECT_EQ(f.page.selected_mode, 4);
}

TEST(FrontPage, StartPostsModeChosenToTheMainWindow) {
  front_fixture f;
  f.click(3007);
  // The click only posts the message; nothing reaches the recorder until the port is pumped.
  f.port.pump(0);
  ASSERT_EQ(f.main_window.got.size(), 1u);
  EXPECT_EQ(f.main_window.got[0].first, WM_MODE_CHOSEN);
  EXPECT_EQ(f.page.selected_mode, 1); // nothing chosen: deleted files
}

TEST(FrontPage, LeftPanelAndItsLine) {
  front_fixture f;
  const QImage img = f.page.grab().toImage();
  const int h = img.height();
  // The points sit on both sides of each edge. With h at 598, the line in column 241 runs from y
  // 30 to y 568, while y 29 above it is white, as are columns 9 and 242 beside the panel.
  const struct {
    QPoint at;
    QColor colour;
  } cases[] = {
      {{12, 32}, QColor(251, 252, 254)},      {{238, h - 31}, QColor(251, 252, 254)},
      {{241, 30}, QColor(200, 200, 200)},     {{241, h - 30}, QColor(200, 200, 200)},
      {{9, 100}, QColor(255, 255, 255)},      {{12, 29}, QColor(255, 255, 255)},
      {{12, h - 29}, QColor(255, 255, 255)},  {{242, 100}, QColor(255, 255, 255)},
      {{241, 29}, QColor(255, 255, 255)},
  };
  for (const auto &c : cases)
    EXPECT_EQ(img.pixelColor(c.at), c.colour) << c.at.x() << "," << c.at.y();
}

} // namespace
