// The main window: its controls and layout, page switching by the pages' messages, the mode word
// and the chosen row reaching the disk and scanning pages, an image file's row scanned by its path,
// maximize and restore, the links, the close button and the about box.
#include "test_main_support.h"

#include "control/scan_job.h"
#include "ui/app/label_style.h"
#include "ui/front/front_dlg.h"
#include "ui/main_dlg/kovrinta_dlg.h"
#include "ui/main_dlg/welcome_dlg.h"
#include "ui/scanning/scanning_dlg.h"
#include "ui/skin/qt_port.h"
#include "ui/skin/skin_controls.h"
#include "ui/skin/skin_message.h"

#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {

// One recorded usage report. The equality operator lets a test compare the whole list, which also
// catches a report sent twice.
struct usage_call {
  int action, uicode, dlgid;
  std::string text;
  int wait;
  bool operator==(const usage_call &o) const {
    return action == o.action && uicode == o.uicode && dlgid == o.dlgid && text == o.text && wait == o.wait;
  }
};

// Starts from the default install codes and changes only the edition, so the two kinds of settings
// differ in nothing else.
app_settings edition(bool removable) {
  install_settings codes;
  install_settings_defaults(&codes);
  if (removable)
    std::strcpy(codes.edition, "110");
  return settings_from_codes(codes);
}

// Member order matters: the port and the fake devices are built before the window, because the
// removable edition already lists devices while it is being constructed. Both also outlive the
// window.
struct main_fixture {
  explicit main_fixture(const app_settings &settings = edition(false)) : w(port, settings) {
    // The two callbacks are set in the body, when usage and opened already exist. They record
    // instead of sending a report or opening a browser, and returning true tells the window that
    // the address was opened.
    w.send_usage = [this](int a, int u, int d, const std::string &t, int wait) { usage.push_back({a, u, d, t, wait}); };
    w.open_url = [this](const QUrl &url) {
      opened << url.toString();
      return true;
    };
  }
  // Posts a message to the window as a page does, and lets the port deliver it.
  void post(unsigned id, int row = -1) {
    // A negative row sends the message without a parameter, as the page-switching messages do;
    // only WM_DEVICE_CHOSEN is posted with a row here.
    post_message(port, w.self(), id, row >= 0 ? std::make_unique<int_param>(row) : nullptr);
    port.pump(0);
  }
  // Which pages show: mode, disk, scanning.
  std::vector<bool> shown() const {
    // Uses isHidden() because several tests never show the window itself. isVisible() would then
    // be false for each page, whichever one was selected.
    return {!w.front_page()->isHidden(), !w.disk_page()->isHidden(), !w.scanning_page()->isHidden()};
  }
  qt_message_port port;
  fake_devices devices;
  CKovrintaDlg w;
  std::vector<usage_call> usage;
  QStringList opened;
};

TEST(MainWindow, ControlsAndLayout) {
  main_fixture f;
  f.w.show();
  EXPECT_EQ(f.w.minimumSize(), QSize(1000, 700));
  EXPECT_EQ(f.w.size(), QSize(1000, 700));
  EXPECT_TRUE(f.w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(f.w.extrude());
  EXPECT_EQ(f.w.windowTitle(), QStringLiteral("沃岚数据恢复软件"));
  auto *title = f.w.control_as<QLabel>(1026);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("沃岚数据恢复软件"));
  const label_style s = label_style_of(title);
  EXPECT_EQ(s.points, 21);
  EXPECT_EQ(s.text, RGB(49, 49, 49));
  EXPECT_EQ(s.spacing, 2);
  EXPECT_TRUE(s.opaque_white);
  EXPECT_FALSE(f.w.control(4999)->isHidden());
  EXPECT_TRUE(f.w.control(4998)->isHidden());
  ASSERT_NE(f.w.control_as<QPushButton>(5000), nullptr);

  // At 1000 x 700 each page is 998 x 598 at (1, 63). That leaves one pixel at either side, 63
  // above for the title and 39 below, where the two link buttons sit.
  for (const QSize size : {QSize(1000, 700), QSize(1300, 820)}) {
    SCOPED_TRACE(size.width());
    f.w.resize(size);
    const int w = size.width(), h = size.height();
    EXPECT_EQ(title->geometry(), QRect(65, 14, 363, 45));
    EXPECT_EQ(f.w.control(5006)->pos(), QPoint(20, h - 27));
    EXPECT_EQ(f.w.control(5007)->pos(), QPoint(125, h - 27));
    for (QWidget *page : {(QWidget *)f.w.front_page(), (QWidget *)f.w.disk_page(), (QWidget *)f.w.scanning_page()})
      EXPECT_EQ(page->geometry(), QRect(1, 63, w - 2, h - 102));
  }
  // Not smaller than 1000 x 700.
  f.w.resize(800, 500);
  EXPECT_EQ(f.w.size(), QSize(1000, 700));
}

TEST(MainWindow, PagesSwitchOnTheirMessages) {
  main_fixture f;
  EXPECT_EQ(f.shown(), (std::vector<bool>{true, false, false}));
  EXPECT_FALSE(f.w.disk_page()->filled()); // the devices are listed when the page is first shown
  f.post(WM_MODE_CHOSEN);
  EXPECT_EQ(f.shown(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(f.w.disk_page()->list()->GetItemCount(), 2);
  f.post(WM_SHOW_MODES);
  EXPECT_EQ(f.shown(), (std::vector<bool>{true, false, false}));

  // The lost-partition mode lists physical drives; formatted volumes refill with volumes.
  f.w.front_page()->on_mode_button(3005);
  f.post(WM_MODE_CHOSEN);
  EXPECT_EQ(f.w.disk_page()->page_mode, 4);
  EXPECT_EQ(f.w.scanning_page()->page().recovery_mode, 4);
  EXPECT_EQ(f.w.disk_page()->list()->GetItemText(0, 0), QStringLiteral("PhysicalDrive0"));
  f.post(WM_SHOW_MODES);
  f.w.front_page()->on_mode_button(3002);
  f.post(WM_MODE_CHOSEN);
  EXPECT_EQ(f.w.disk_page()->page_mode, 3);
  EXPECT_EQ(f.w.scanning_page()->page().recovery_mode, 3);
  EXPECT_EQ(f.w.disk_page()->list()->GetItemText(0, 0), QStringLiteral("C:"));
  // The same mode again keeps the list as it is.
  f.post(WM_SHOW_MODES);
  f.w.front_page()->on_mode_button(3006);
  f.post(WM_MODE_CHOSEN);
  // Four mode messages but three listings. Buttons 3002 and 3006 both give word 3, so the last
  // message finds the list already right and does not ask again.
  EXPECT_EQ(f.devices.asked, (std::vector<std::pair<int, bool>>{{1, false}, {4, false}, {3, false}}));

  // A device row: the scanning page gets its number and the file-type choice, and shows.
  f.w.disk_page()->type_filter = {{"jpg", 1}};
  f.w.disk_page()->type_filter_changed = 1;
  // Stands for the path of an earlier image scan. Choosing a device row must clear it, or the page
  // would still hold that image as its target.
  f.w.scanning_page()->page().target_path = "/left/over.img";
  {
    // Captures the message box that the failed start brings up, so the test can count it.
    skin_message_capture boxes;
    f.post(WM_DEVICE_CHOSEN, 97);
    EXPECT_EQ(boxes.boxes().size(), 1); // the scan could not start: the page says so
  }
  // The scanning page shows although the scan did not start; only last_scan_started() tells the
  // difference.
  EXPECT_EQ(f.shown(), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(f.w.scanning_page()->page().disk_index, 97);
  EXPECT_EQ(f.w.scanning_page()->page().target_path, "");
  EXPECT_FALSE(f.w.last_scan_started()); // no 98th device
  f.post(WM_SCAN_BACK);
  EXPECT_EQ(f.shown(), (std::vector<bool>{true, false, false}));
}

TEST(MainWindow, ImageRowIsScannedByItsPath) {
  main_fixture f;
  floppy_image image;
  f.post(WM_MODE_CHOSEN);
  // The image joins the two fake volumes as row 2. The test selects no row itself, so the button
  // below has to pick the row just added.
  ASSERT_TRUE(f.w.disk_page()->add_image_file(image.path()));
  QTest::mouseClick(f.w.disk_page()->control(5011), Qt::LeftButton);
  f.port.pump(0);
  EXPECT_EQ(f.shown(), (std::vector<bool>{false, false, true}));
  scan_page &page = f.w.scanning_page()->page();
  // The target is the path in the file system's encoding, because it is used as a file name and
  // not as text to show.
  EXPECT_EQ(page.target_path, QFile::encodeName(image.path()).toStdString());
  EXPECT_EQ(page.disk_index, 2);
  EXPECT_EQ(page.recovery_mode, 1);
  EXPECT_TRUE(f.w.last_scan_started());
  EXPECT_EQ(page.device_name, page.target_path);
  // Let the small scan end before the window goes.
  for (int i = 0; i < 500 && !scan_finished(); i++) {
    f.port.pump(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(scan_finished());
}

TEST(MainWindow, RemovableEditionStartsAndComesBackOnTheDiskPage) {
  main_fixture f(edition(true));
  EXPECT_EQ(f.w.windowTitle(), QStringLiteral("沃岚U盘数据恢复软件"));
  // No message has been posted yet: this edition skips the mode page and opens on the disk page
  // with mode word 1, its devices already listed once.
  EXPECT_EQ(f.shown(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(f.w.disk_page()->page_mode, 1);
  EXPECT_EQ(f.w.scanning_page()->page().recovery_mode, 1);
  EXPECT_TRUE(f.w.scanning_page()->page().removable_edition);
  EXPECT_EQ(f.devices.asked, (std::vector<std::pair<int, bool>>{{1, true}}));
  {
    skin_message_capture boxes; // no 98th device: the page says the scan could not start
    f.post(WM_DEVICE_CHOSEN, 97);
  }
  // The same message leads back to the mode page in the ordinary edition, but here the disk page
  // is the starting page.
  f.post(WM_SCAN_BACK);
  EXPECT_EQ(f.shown(), (std::vector<bool>{false, true, false}));
}

TEST(MainWindow, DoubleClickNearTheTopMaximizesAndRestores) {
  main_fixture f;
  f.w.show();
  // The geometry is read only after the window is really on screen, since the window system may
  // still place it before that.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.w));
  f.w.move(f.w.pos() + QPoint(7, 5)); // not where centring would put it
  const QRect before = f.w.geometry();
  const QRect work = f.w.screen()->availableGeometry();

  // The pages begin at y 63, so y 100 falls on a page while y 40 is in the window's own title
  // area.
  QTest::mouseDClick(&f.w, Qt::LeftButton, {}, QPoint(600, 100)); // on the page: nothing
  EXPECT_FALSE(f.w.maximized());
  QTest::mouseDClick(&f.w, Qt::LeftButton, {}, QPoint(600, 40));
  EXPECT_TRUE(f.w.maximized());
  EXPECT_EQ(f.w.geometry(), work);
  EXPECT_FALSE(f.w.control(4998)->isHidden());
  EXPECT_TRUE(f.w.control(4999)->isHidden());
  EXPECT_FALSE(f.w.extrude());
  // The close button keeps its distance from the right edge, so it has to move with the maximized
  // width.
  EXPECT_EQ(f.w.control(5000)->pos(), QPoint(work.width() - 40, 14));
  EXPECT_EQ(f.w.disk_page()->geometry().size(), QSize(work.width() - 2, work.height() - 102));

  QTest::mouseDClick(&f.w, Qt::LeftButton, {}, QPoint(600, 40));
  EXPECT_FALSE(f.w.maximized());
  // The double click brings back the exact place as well as the size. The shift by (7, 5) above
  // makes a centred window fail this.
  EXPECT_EQ(f.w.geometry(), before);
  EXPECT_TRUE(f.w.control(4998)->isHidden());
  EXPECT_FALSE(f.w.control(4999)->isHidden());
  EXPECT_TRUE(f.w.extrude());
  EXPECT_EQ(f.w.minimumSize(), QSize(1000, 700));

  // The buttons do the same and centre the window afterwards.
  QTest::mouseClick(f.w.control(4999), Qt::LeftButton);
  EXPECT_TRUE(f.w.maximized());
  QTest::mouseClick(f.w.control(4998), Qt::LeftButton);
  EXPECT_FALSE(f.w.maximized());
  EXPECT_EQ(f.w.size(), before.size());
  // Restoring by the button keeps the old size but not the old place, so only the size and the
  // centre are compared.
  EXPECT_EQ(f.w.frameGeometry().center(), work.center());
}

TEST(MainWindow, LinksOpenOnlyWebAddressesAndAreReported) {
  const struct {
    int button;
    const char *address;
    const char *notice;   // shown when no address is set
    bool opened;
    bool refused;         // logged as refused
  } cases[] = {
      {5006, "", "未设置教程网址", false, false},
      {5007, "", "未设置客服链接", false, false},
      {5006, "https://help.example.org/start", nullptr, true, false},
      {5007, "http://chat.example.org/?to=support", nullptr, true, false},
      {5006, "file:///etc/passwd", nullptr, false, true},
      {5007, "javascript:alert(1)", nullptr, false, true},
      {5006, "https://", nullptr, false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.address);
    // The address goes into the settings before the fixture is made, because the window receives
    // its settings on construction.
    app_settings s = edition(false);
    (c.button == 5006 ? s.tutorial_url : s.support_url) = c.address;
    main_fixture f(s);
    skin_message_capture boxes;
    // Created after the window, and its constructor empties the shared list, so only lines logged
    // by this click count and none from an earlier case.
    skin_log_lines log;
    QTest::mouseClick(f.w.control(c.button), Qt::LeftButton);
    EXPECT_EQ(boxes.texts(), c.notice ? QStringList({QString::fromUtf8(c.notice)}) : QStringList());
    EXPECT_EQ(f.opened, c.opened ? QStringList({QString::fromUtf8(c.address)}) : QStringList());
    EXPECT_EQ(log.has("refused"), c.refused);
    // The click is reported in every case, whether or not an address was opened, and with a wait
    // of 0.
    EXPECT_EQ(f.usage, (std::vector<usage_call>{{4, 102, c.button, "", 0}}));
  }
}

TEST(MainWindow, CloseButtonReportsTheQuitAndWaits) {
  main_fixture f;
  f.w.show();
  QTest::mouseClick(f.w.control(5000), Qt::LeftButton);
  EXPECT_FALSE(f.w.isVisible());
  // The wait value is 1 here, unlike the 0 of the link buttons, because the program is about to
  // end and the report has to get out first.
  EXPECT_EQ(f.usage, (std::vector<usage_call>{{4, 102, 5000, "quit", 1}}));
}

TEST(MainWindow, ClosedByTheDesktopQuitsOnceAndEscapeDoesNotClose) {
  main_fixture f;
  f.w.show();
  QTest::keyClick(&f.w, Qt::Key_Escape);
  EXPECT_TRUE(f.w.isVisible());
  EXPECT_TRUE(f.usage.empty());
  // Closing from outside does not pass through the close button, yet the report must be the same
  // as for button 5000 and appear only once.
  EXPECT_TRUE(f.w.close());
  EXPECT_FALSE(f.w.isVisible());
  EXPECT_EQ(f.usage, (std::vector<usage_call>{{4, 102, 5000, "quit", 1}}));
}

TEST(MainWindow, DraggedByItsFreeAreaUnlessMaximized) {
  main_fixture f;
  f.w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.w));
  const QPoint start = f.w.pos();
  // The point (600, 40) lies above the pages, so the press reaches the window itself.
  QTest::mousePress(&f.w, Qt::LeftButton, {}, QPoint(600, 40));
  QTest::mouseMove(&f.w, QPoint(630, 60));
  QTest::mouseRelease(&f.w, Qt::LeftButton, {}, QPoint(630, 60));
  // The pointer goes from (600, 40) to (630, 60), and the window follows by the same 30 and 20
  // pixels.
  EXPECT_EQ(f.w.pos(), start + QPoint(30, 20));

  f.w.toggle_maximize(false);
  // Taken after maximizing, so the check below covers only what the drag does.
  const QPoint maximized = f.w.pos();
  QTest::mousePress(&f.w, Qt::LeftButton, {}, QPoint(600, 40));
  QTest::mouseMove(&f.w, QPoint(630, 60));
  QTest::mouseRelease(&f.w, Qt::LeftButton, {}, QPoint(630, 60));
  EXPECT_EQ(f.w.pos(), maximized);
}

TEST(MainWindow, TitleMenuOpensTheAboutBox) {
  main_fixture f;
  int shown = 0;
  // A counter replaces the about box, so triggering the entry opens no dialog that would wait for
  // a click.
  f.w.show_about = [&] { shown++; };
  // The caller owns the menu, hence the unique_ptr.
  std::unique_ptr<QMenu> menu(f.w.make_title_menu());
  ASSERT_EQ(menu->actions().size(), 1);
  QAction *about = menu->actions()[0];
  EXPECT_EQ(about->text(), QStringLiteral("关于 Kovrinta(&A)..."));
  // The entry carries its command number as data; on_sys_command() below is given a different
  // number and must leave the counter alone.
  EXPECT_EQ(about->data().toInt(), 16);
  about->trigger();
  EXPECT_EQ(shown, 1);
  f.w.on_sys_command(61488); // another system command: nothing of ours
  EXPECT_EQ(shown, 1);
}

TEST(AboutBox, TextsAndOk) {
  CAboutDlg about;
  EXPECT_EQ(about.windowTitle(), QStringLiteral("关于 Kovrinta"));
  EXPECT_EQ(about.findChild<QLabel *>("name")->text(), QStringLiteral("Kovrinta，1.0 版"));
  EXPECT_FALSE(about.findChild<QLabel *>("line")->text().isEmpty());
  EXPECT_FALSE(about.findChild<QLabel *>("icon")->pixmap().isNull());
  auto *ok = about.findChild<QPushButton *>("ok");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), QStringLiteral("确定"));
  // exec() blocks until the dialog closes, so the click is queued beforehand and runs inside the
  // dialog's own event loop.
  QTimer::singleShot(0, ok, [ok] { ok->click(); });
  EXPECT_EQ(about.exec(), QDialog::Accepted);
}

} // namespace
