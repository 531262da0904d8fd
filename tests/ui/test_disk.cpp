// The disk page: its controls, the list of the mode's devices, the removable-media edition, the
// start and back buttons, the file-type box and the rows of image files.
#include "test_main_support.h"

#include "ui/skin/qt_port.h"
#include "ui/skin/skin_controls.h"
#include "ui/skin/skin_message.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QTest>

namespace {

// Member order matters: the page is built from the port and the recorder's id, so both must be
// declared before it, and they outlive it on destruction. The devices are not passed to the page,
// yet its requests reach them, so they too must live as long as it does.
struct disk_fixture {
  explicit disk_fixture(bool removable = false) : page(port, main_window.id(), removable) {
    page.make_page();
    page.resize(998, 598);
    page.show(); // a hidden window gets its size changes only when shown
  }
  qt_message_port port;
  message_recorder main_window{port};
  fake_devices devices;
  CDiskInfoDlg page;
  // Joins the four cells of each row with a bar, so an empty cell shows as two bars in a row, as
  // in "PhysicalDrive0||238 GB|DISK A".
  QStringList rows() const {
    QStringList out;
    for (int r = 0; r < page.list()->GetItemCount(); r++) {
      QStringList cells;
      for (int c = 0; c < 4; c++)
        cells << page.list()->GetItemText(r, c);
      out << cells.join('|');
    }
    return out;
  }
};

TEST(DiskPage, ControlsAndTheirPlaces) {
  disk_fixture f;
  const int w = 998, h = 598;
  // Buttons are placed from the right and bottom edges. At width 998 the first starts at 858 and
  // ends 20 short of the edge; each next one lies 135 further left, 120 of width and a gap of 15.
  const struct {
    int id;
    QRect place;
    const char *text;
  } cases[] = {
      {5010, {10, 10, w - 20, h - 70}, nullptr}, {5011, {w - 140, h - 46, 120, 36}, "开始扫描"},
      {5012, {w - 275, h - 46, 120, 36}, "返回"}, {5013, {w - 410, h - 46, 120, 36}, "刷新"},
      {5015, {w - 545, h - 46, 120, 36}, "打开镜像文件"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.id);
    QWidget *ctl = f.page.control(c.id);
    ASSERT_NE(ctl, nullptr);
    EXPECT_EQ(ctl->geometry(), c.place);
    // Control 5010 has a null text and must skip this check, because the result of the cast is
    // used without a test.
    if (c.text != nullptr) {
      EXPECT_EQ(qobject_cast<QPushButton *>(ctl)->text(), QString::fromUtf8(c.text));
    }
    EXPECT_FALSE(ctl->isHidden());
  }
  EXPECT_NE(f.page.control_as<QCheckBox>(5014), nullptr);
  // The same offsets must hold after a resize: 1200 - 140 = 1060, 700 - 46 = 654, and 1200 - 545 =
  // 655.
  f.page.resize(1200, 700);
  EXPECT_EQ(f.page.control(5010)->geometry(), QRect(10, 10, 1180, 630));
  EXPECT_EQ(f.page.control(5011)->pos(), QPoint(1060, 654));
  EXPECT_EQ(f.page.control(5015)->pos(), QPoint(655, 654));
}

TEST(DiskPage, ListsTheDevicesOfTheModeWord) {
  disk_fixture f;
  f.page.refresh_device_list();
  const QStringList titles = {"盘符", "文件系统", "分区空间", "所属磁盘"};
  const int widths[] = {200, 210, 210, 408};
  CSkinListCtrl *list = f.page.list();
  ASSERT_EQ(list->columnCount(), 4);
  for (int c = 0; c < 4; c++) {
    EXPECT_EQ(list->headerItem()->text(c), titles[c]);
    EXPECT_EQ(list->columnWidth(c), widths[c]);
    // Other alignment bits are masked out, so only the horizontal centring is compared. Row 0 must
    // exist for this.
    EXPECT_EQ(list->topLevelItem(0)->textAlignment(c) & Qt::AlignHCenter, Qt::AlignHCenter);
  }
  EXPECT_EQ(f.rows(), QStringList({"C:|NTFS|237 GB|DISK A", "E:|FAT32|57 GB|STICK B"}));

  // Setting the mode alone does not change the rows; the refresh reads it. The recorded requests
  // show that the page starts in mode 1.
  f.page.page_mode = 4;
  f.page.refresh_device_list();
  EXPECT_EQ(list->columnCount(), 4); // columns are made once
  EXPECT_EQ(f.rows(), QStringList({"PhysicalDrive0||238 GB|DISK A"}));
  EXPECT_EQ(f.devices.asked, (std::vector<std::pair<int, bool>>{{1, false}, {4, false}}));
}

TEST(DiskPage, EmptyListTellsWhatWasNotFound) {
  const struct {
    bool removable;
    const char *notice;
  } cases[] = {
      {false, "未找到有存储设备，请确定连接正常后点击刷新按钮。"},
      {true, "未找到可移动存储设备，请确定连接正常后点击刷新按钮。"},
  };
  for (const auto &c : cases) {
    disk_fixture f(c.removable);
    // Must come before the first refresh, since the list is only filled there.
    f.devices.volumes.clear();
    skin_message_capture boxes;
    f.page.refresh_device_list();
    EXPECT_EQ(boxes.texts(), QStringList({QString::fromUtf8(c.notice)}));
    EXPECT_TRUE(boxes.boxes()[0].caption.isEmpty());
    EXPECT_EQ(f.page.list()->GetItemCount(), 0);
  }
}

TEST(DiskPage, StartNeedsASelectedRow) {
  disk_fixture f;
  f.page.refresh_device_list();
  {
    // The capture lives only for the click without a selection, so its single box can't be mixed
    // up with anything shown later.
    skin_message_capture boxes;
    QTest::mouseClick(f.page.control(5011), Qt::LeftButton);
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("请选择需要恢复数据的磁盘"));
    EXPECT_EQ(boxes.boxes()[0].caption, QStringLiteral("提示"));
    EXPECT_EQ(boxes.boxes()[0].type, (unsigned)(SKIN_MB_OK | SKIN_MB_ICONWARNING));
  }
  // Messages are looked at only after a pump; without it, an empty record would not prove that
  // nothing was posted.
  f.port.pump(0);
  EXPECT_TRUE(f.main_window.got.empty());

  f.page.list()->SelectRow(1);
  QTest::mouseClick(f.page.control(5011), Qt::LeftButton);
  // The double click reports the row it is given, 0, although row 1 was the one selected for the
  // start button.
  f.page.on_row_double_clicked(0);
  QTest::mouseClick(f.page.control(5012), Qt::LeftButton);
  f.port.pump(0);
  EXPECT_EQ(f.main_window.got, (std::vector<std::pair<unsigned, int>>{
                                   {WM_DEVICE_CHOSEN, 1}, {WM_DEVICE_CHOSEN, 0}, {WM_SHOW_MODES, -1}}));
}

TEST(DiskPage, RemovableEditionRefreshesInsteadOfGoingBack) {
  disk_fixture f(true);
  EXPECT_EQ(f.page.control_as<QPushButton>(5012)->text(), QStringLiteral("刷新"));
  EXPECT_TRUE(f.page.control(5013)->isHidden());
  f.page.refresh_device_list();
  QTest::mouseClick(f.page.control(5012), Qt::LeftButton);
  f.port.pump(0);
  EXPECT_TRUE(f.main_window.got.empty());
  // Two requests are expected, one from the direct refresh and one from the click, both carrying
  // the removable flag.
  EXPECT_EQ(f.devices.asked, (std::vector<std::pair<int, bool>>{{1, true}, {1, true}}));
}

TEST(DiskPage, UncheckingTheTypeBoxDropsTheFilter) {
  disk_fixture f;
  auto *box = f.page.control_as<QCheckBox>(5014);
  ASSERT_NE(box, nullptr);
  f.page.type_filter = {{"jpg", 1}};
  f.page.type_filter_changed = 1;
  {
    // The box is checked with its signals blocked so that no handler touches the filter set above.
    // Unchecking it then is a real change of state and emits the signal; on a box already
    // unchecked nothing would happen.
    const QSignalBlocker quiet(box);
    box->setChecked(true);
  }
  box->setChecked(false);
  EXPECT_TRUE(f.page.type_filter.empty());
  EXPECT_EQ(f.page.type_filter_changed, 0);
}

TEST(DiskPage, ImageFileBecomesARowAfterTheDevices) {
  disk_fixture f;
  floppy_image image;
  f.page.refresh_device_list();
  // Takes the place of the file dialog, so the click can run without user input.
  f.page.choose_image_file = [&](QWidget *) { return image.path(); };
  QTest::mouseClick(f.page.control(5015), Qt::LeftButton);
  ASSERT_EQ(f.page.list()->GetItemCount(), 3);
  // The size is in whole gigabytes, so this small image reads "0 GB".
  EXPECT_EQ(f.rows()[2], QStringLiteral("floppy.img|FAT12|0 GB|镜像文件"));
  EXPECT_EQ(f.page.list()->GetFirstSelectedRow(), 2);
  EXPECT_EQ(f.page.image_path_of(2), image.path());
  for (int row : {-1, 0, 1, 3})
    EXPECT_TRUE(f.page.image_path_of(row).isEmpty()) << row;

  // The same file again is selected, not added; a refresh keeps it after the devices.
  f.page.list()->SelectRow(0);
  // Row 0 was selected just before, so the return to row 2 can only come from this call. A file
  // already in the list still counts as success.
  EXPECT_TRUE(f.page.add_image_file(image.path()));
  EXPECT_EQ(f.page.list()->GetItemCount(), 3);
  EXPECT_EQ(f.page.list()->GetFirstSelectedRow(), 2);
  // With one device fewer the image moves from row 2 to row 1, and its path has to move with it.
  f.devices.volumes.pop_back();
  f.page.refresh_device_list();
  EXPECT_EQ(f.rows(), QStringList({"C:|NTFS|237 GB|DISK A", "floppy.img|FAT12|0 GB|镜像文件"}));
  EXPECT_EQ(f.page.image_path_of(1), image.path());

  // Cancelling the file dialog changes nothing.
  f.page.choose_image_file = [](QWidget *) { return QString(); };
  // An empty path is how the chooser reports a cancel.
  QTest::mouseClick(f.page.control(5015), Qt::LeftButton);
  EXPECT_EQ(f.page.list()->GetItemCount(), 2);
}

TEST(DiskPage, ImageFileThatCannotBeOpenedIsRefused) {
  disk_fixture f;
  f.page.refresh_device_list();
  QTemporaryDir dir;
  skin_message_capture boxes;
  skin_log_lines log;
  EXPECT_FALSE(f.page.add_image_file(dir.filePath("missing.img")));
  EXPECT_EQ(f.page.list()->GetItemCount(), 2);
  ASSERT_EQ(boxes.boxes().size(), 1);
  // Only the start is compared, which leaves the rest of the message free to vary.
  EXPECT_TRUE(boxes.boxes()[0].text.startsWith(QStringLiteral("无法打开镜像文件")));
  EXPECT_TRUE(log.has("cannot be opened"));
}

} // namespace
