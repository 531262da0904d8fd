// The export windows: their controls and drawing, the folder window's checks (empty text, a folder
// on the scanned device or on a file system mounted from the scanned image), the progress window's
// reports, stop question and end, and the recover button exporting a scan's checked files.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "control/export_guard.h"
#include "control/export_job.h"
#include "support/fixtures.h"
#include "ui/export/export_dlgs.h"
#include "ui/skin/render_manager.h"
#include "ui/skin/skin_controls.h"
#include "ui/skin/skin_message.h"
#include "ui_scan.h"

namespace {

// Answers the browse button from a list (front first; cancelled when none is left) while it lives.
struct chooser_answers {
  explicit chooser_answers(QStringList a) : answers(std::move(a)) {
    // The setter hands back the chooser it replaces, which the destructor puts in force again. The
    // lambda holds a pointer to this object, so the object must stay where it is and outlive every
    // click on the browse button.
    previous = CExprotDlg::set_folder_chooser([this](QWidget *, const QString &title, const QString &) {
      // The title is recorded before the answer is picked, so a cancelled call counts as well.
      titles << title;
      return answers.isEmpty() ? QString() : answers.takeFirst();
    });
  }
  ~chooser_answers() { CExprotDlg::set_folder_chooser(previous); }
  QStringList answers, titles;
  CExprotDlg::folder_chooser previous;
};

// Grabs the whole window for each call, which is fine for single points but too slow for scanning
// an area.
QColor pixel(QWidget &w, int x, int y) { return w.grab().toImage().pixelColor(x, y); }

// True when some pixel of r is within 40 of c in each component (text is smoothed at its edges).
bool has_colour_in(QWidget &w, const QRect &r, const QColor &c) {
  // One grab serves the whole area. QRect's bottom and right are inclusive, so the loops use <=: a
  // rectangle at y 127 with height 16 covers rows 127 to 142. For pure red, a pixel matches when
  // red is above 215 and green and blue are below 40.
  const QImage img = w.grab().toImage();
  for (int y = r.top(); y <= r.bottom(); y++)
    for (int x = r.left(); x <= r.right(); x++) {
      const QColor p = img.pixelColor(x, y);
      if (std::abs(p.red() - c.red()) < 40 && std::abs(p.green() - c.green()) < 40 && std::abs(p.blue() - c.blue()) < 40)
        return true;
    }
  return false;
}

// The block device the folder's file system comes from; "" when it has none.
std::string block_source_of(const std::string &folder) {
  // Takes the device number of the folder, finds the mount with that number in mountinfo, and
  // accepts the mount's source only if it is a block device. A folder that can't be read gives "".
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0)
    return {};
  std::string mi;
  run_command("cat /proc/self/mountinfo", &mi);
  // The spaces on both sides keep a number such as 8:1 from matching inside 8:10 or 18:1.
  const std::string key = " " + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) + " ";
  const size_t at = mi.find(key);
  if (at == std::string::npos)
    return {};
  const std::string line = mi.substr(at, mi.find('\n', at) - at);
  // The number of optional fields before the dash varies, so the type and source are found from
  // the separator and not by counting. The widths 63 and 511 leave room for the terminator in each
  // buffer.
  const size_t sep = line.find(" - ");
  char fstype[64], src[512];
  if (sep == std::string::npos || std::sscanf(line.c_str() + sep + 3, "%63s %511s", fstype, src) != 2)
    return {};
  struct stat dev;
  // Sources such as "tmpfs" or "overlay" name no block device and therefore give "".
  return ::stat(src, &dev) == 0 && S_ISBLK(dev.st_mode) ? std::string(src) : std::string();
}

void drag(QWidget &w, QPoint at, QPoint by) {
  // The global point is taken once, before the window moves. Mapping it again after the move would
  // add the window's own shift to the distance.
  const QPoint g = w.mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &press);
  // A move event names no button of its own but lists the left one as held; the release below does
  // the reverse. sendEvent delivers each event before it returns, so no event loop is needed.
  QMouseEvent move(QEvent::MouseMove, at + by, g + by, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, at + by, g + by, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &release);
}

QString button_text(const CSkinDialog &d, int id) {
  auto *b = d.control_as<CSkinButton>(id);
  // A missing button gives a text that matches no expected label, so the check fails legibly and
  // no null pointer is used.
  return b != nullptr ? b->text() : QStringLiteral("<none>");
}

} // namespace

TEST(ExportDirWindow, ControlsDrawingAndDrag) {
  CExprotDlg dlg;
  EXPECT_EQ(dlg.template_id(), 139);
  EXPECT_EQ(dlg.layout_file(), "Kovrinta_Resource/export/Export.xml");
  ASSERT_NE(dlg.edit(), nullptr);
  EXPECT_EQ(dlg.edit()->objectName(), "c1020");
  EXPECT_EQ(button_text(dlg, 8004), "浏览...");
  EXPECT_EQ(button_text(dlg, 8005), "确定");
  EXPECT_EQ(button_text(dlg, 8006), "取消");
  EXPECT_NE(dlg.control_as<CSkinButton>(8001), nullptr);
  EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
  // Set before show, because the edit takes over this text when the window is shown.
  dlg.export_dir_text = "/srv/上次的目录";
  dlg.show();
  EXPECT_EQ(dlg.edit()->text(), "/srv/上次的目录"); // the last folder is offered again
  dlg.resize(420, 200);
  // The edit keeps its left, top and height and is always 110 narrower than the window in these
  // two sizes: 420 - 110 = 310 and 400 - 110 = 290.
  EXPECT_EQ(dlg.edit()->geometry(), QRect(11, 80, 310, 22));
  dlg.resize(400, 196);
  EXPECT_EQ(dlg.edit()->geometry(), QRect(11, 80, 290, 22));
  EXPECT_EQ(pixel(dlg, 200, 32), QColor(200, 200, 200));
  EXPECT_EQ(pixel(dlg, 0, 150), QColor(200, 200, 200));
  // The darker frame is sampled just outside the edit: x 10 is one pixel left of its start at 11,
  // and y 78 lies above its top at 80.
  EXPECT_EQ(pixel(dlg, 10, 90), QColor(100, 100, 100));
  EXPECT_EQ(pixel(dlg, 300, 78), QColor(100, 100, 100));
  EXPECT_TRUE(has_colour_in(dlg, QRect(10, 127, 300, 16), QColor(255, 0, 0))); // the warning in red
  EXPECT_TRUE(has_colour_in(dlg, QRect(40, 10, 60, 16), QColor(0, 0, 0)));      // the title

  const QPoint before = dlg.pos();
  drag(dlg, QPoint(200, 60), QPoint(30, 20));
  EXPECT_EQ(dlg.pos(), before + QPoint(30, 20));
}

TEST(ExportDirWindow, OkBrowseAndCancel) {
  const QString good = QString::fromStdString(scratch_dir("export-dir-ok"));
  struct row {
    const char *name;
    QString text;          // typed into the edit
    int button;            // clicked
    QStringList chooser;   // the browse answers
    // Expected value of the window's own confirmed field: 1 once OK has accepted a folder, 0 in
    // every other row.
    int confirmed;
    bool still_open;
    QStringList boxes;     // caption + "|" + text of each box
    QString final_text;
  };
  const QString app = QString::fromUtf8(APP_TITLE);
  // Cancelling the browser depends on the text already there: with an empty edit a box without a
  // caption appears, while a filled edit is kept silently. Blank text is refused like empty text
  // but is left as typed.
  const row table[] = {
      {"empty text keeps the window open", "", 8005, {}, 0, true, {app + "|请您选择一个导出目录"}, ""},
      {"blank text too", "   ", 8005, {}, 0, true, {app + "|请您选择一个导出目录"}, "   "},
      {"a folder is confirmed", good, 8005, {}, 1, false, {}, good},
      {"a relative folder becomes absolute", "rel/sub", 8005, {}, 1, false, {}, QDir::current().absoluteFilePath("rel/sub")},
      {"browse fills the edit", "", 8004, {good}, 0, true, {}, good},
      {"browse cancelled on an empty text", "", 8004, {}, 0, true, {"|目录为空"}, ""},
      {"browse cancelled keeps the text", good, 8004, {}, 0, true, {}, good},
      {"cancel", good, 8006, {}, 0, false, {}, good},
      {"close", good, 8001, {}, 0, false, {}, good},
  };
  for (const row &r : table) {
    SCOPED_TRACE(r.name);
    skin_message_capture boxes;
    chooser_answers chooser(r.chooser);
    CExprotDlg dlg;
    // A character device can't hold a file system, so no folder lies on it and only the text
    // decides the outcome.
    dlg.scanned_device = "/dev/null";
    // open returns at once, unlike exec, so the test can go on to type and click.
    dlg.open();
    dlg.edit()->setText(r.text);
    QTest::mouseClick(dlg.control(r.button), Qt::LeftButton);
    EXPECT_EQ(dlg.confirmed, r.confirmed);
    EXPECT_EQ(dlg.isVisible(), r.still_open);
    if (r.confirmed == 1) {
      EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    QStringList seen;
    for (const auto &b : boxes.boxes())
      seen << b.caption + "|" + b.text;
    EXPECT_EQ(seen, r.boxes);
    EXPECT_EQ(dlg.edit()->text(), r.final_text);
    if (r.button == 8004) {
      // The chooser is asked exactly once per click, also when it is cancelled.
      EXPECT_EQ(chooser.titles, QStringList{"选择安装路径"});
    }
  }
}

TEST(ExportDirWindow, RefusesAFolderOnTheScannedDevice) {
  const std::string folder = scratch_dir("export-dir-refused");
  // The device is looked up at run time because it differs between machines; where the scratch
  // folder lies on tmpfs or an overlay there is nothing to compare and the test is skipped.
  const std::string device = block_source_of(folder);
  if (device.empty())
    GTEST_SKIP() << "the scratch folder does not lie on a block device here";
  skin_message_capture boxes;
  // The first answer lies under the refused folder and must be refused too. The empty second
  // answer ends the round, which gives two boxes for two browser calls.
  chooser_answers chooser({QString::fromStdString(folder + "/other"), QString()});
  CExprotDlg dlg;
  dlg.scanned_device = QString::fromStdString(device);
  dlg.open();
  dlg.edit()->setText(QString::fromStdString(folder));
  QTest::mouseClick(dlg.control(8005), Qt::LeftButton);
  // Refused, the browser again with another folder on the same device, refused again, then the
  // browser cancelled: the window stays open.
  ASSERT_EQ(boxes.boxes().size(), 2);
  for (const auto &b : boxes.boxes()) {
    EXPECT_EQ(b.text, QString::fromUtf8(EXPORT_REFUSED_TEXT));
    EXPECT_TRUE(b.caption.isEmpty());
  }
  EXPECT_EQ(chooser.titles.size(), 2);
  EXPECT_EQ(dlg.confirmed, 0);
  EXPECT_TRUE(dlg.isVisible());
  // Recovering another device, the same folder is fine.
  dlg.scanned_device = "/dev/null";
  QTest::mouseClick(dlg.control(8005), Qt::LeftButton);
  EXPECT_EQ(dlg.confirmed, 1);
  EXPECT_FALSE(dlg.isVisible());
}

namespace {
// Undoes the mount even when an ASSERT or a skip leaves the test early. Each field stays empty
// until its step has succeeded, so only finished steps are undone. The unmount has to come first,
// since a mounted loop device is still in use.
struct loop_mount {
  std::string loop, mnt;
  ~loop_mount() {
    if (!mnt.empty())
      run_command("umount '" + mnt + "' 2>/dev/null", nullptr);
    if (!loop.empty())
      run_command("losetup -d " + loop + " 2>/dev/null", nullptr);
  }
};
} // namespace

TEST(ExportDirWindow, RefusesAFolderOnAFileSystemMountedFromTheScannedImage) {
  if (!have_program("mkfs.ext4") || !have_program("losetup") || geteuid() != 0)
    GTEST_SKIP() << "needs mkfs.ext4, losetup and root";
  const std::string dir = scratch_dir("export-dir-loop");
  // mkfs copies this folder into the new image through its -d option, so the file system has
  // content without being mounted for writing.
  write_file_bytes(dir + "/content/note.txt", {'h', 'i', '\n'});
  const std::string image = dir + "/disk.img";
  std::string out;
  // The sbin folders are added because mkfs.ext4 is often not on an ordinary PATH. -F lets it work
  // on a regular file, and 4M sets the size of the image.
  ASSERT_EQ(run_command("PATH=$PATH:/sbin:/usr/sbin mkfs.ext4 -q -F -d '" + dir + "/content' '" + image + "' 4M 2>&1", &out), 0)
      << out;
  loop_mount m;
  if (run_command("losetup -r -f --show '" + image + "' 2>/dev/null", &out) != 0 || out.empty())
    GTEST_SKIP() << "losetup is not permitted here";
  // losetup prints the device name with a line end, which must be cut off before the name is put
  // into further commands.
  m.loop = out.substr(0, out.find('\n'));
  const std::string mnt = dir + "/mnt";
  std::filesystem::create_directories(mnt);
  if (run_command("mount -o ro " + m.loop + " '" + mnt + "' 2>/dev/null", nullptr) != 0)
    GTEST_SKIP() << "mount is not permitted here";
  // Recorded only now that the mount has succeeded; otherwise the destructor would try to unmount
  // a folder that was never mounted.
  m.mnt = mnt;

  skin_message_capture boxes;
  // This folder comes from scratch_dir, as does the one holding the image file. Being next to the
  // image is allowed; lying inside the file system mounted from it is not.
  const std::string elsewhere = scratch_dir("export-dir-loop-out");
  chooser_answers chooser({QString::fromStdString(elsewhere)});
  CExprotDlg dlg;
  // The window is given the image file, not the loop device, so the check has to get from the
  // mount to the loop device and from there to its backing file.
  dlg.scanned_device = QString::fromStdString(image);
  dlg.open();
  // "recovered" does not exist in the read-only image, so the check must also work for a folder
  // that is yet to be made.
  dlg.edit()->setText(QString::fromStdString(mnt + "/recovered"));
  QTest::mouseClick(dlg.control(8005), Qt::LeftButton);
  ASSERT_EQ(boxes.texts(), QStringList{QString::fromUtf8(EXPORT_REFUSED_TEXT)});
  // An accepted folder from the browser confirms the window directly, without a second click on
  // OK.
  EXPECT_EQ(dlg.confirmed, 1); // the folder the browser gave next lies elsewhere
  EXPECT_EQ(dlg.export_dir_text, QString::fromStdString(elsewhere));
}

TEST(ExportProgressWindow, ReportsEndFailuresAndOpenFolder) {
  CDoExportDlg dlg;
  EXPECT_EQ(dlg.template_id(), 149);
  EXPECT_EQ(dlg.layout_file(), "Kovrinta_Resource/export/DoEpt.xml");
  ASSERT_NE(dlg.progress_bar, nullptr);
  ASSERT_NE(dlg.status_label, nullptr);
  EXPECT_EQ(dlg.progress_bar->objectName(), "c8008");
  EXPECT_EQ(dlg.status_label->objectName(), "c1025");
  EXPECT_EQ(dlg.status_label->text(), "文件正在恢复中...");
  EXPECT_EQ(dlg.progress_bar->value(), 0);
  EXPECT_EQ(button_text(dlg, 8009), "打开目录");
  EXPECT_EQ(button_text(dlg, 8010), "关闭");
  EXPECT_NE(dlg.control_as<CSkinButton>(8007), nullptr);
  // The total and the folder are set before the window is shown; the folder is what the open
  // button uses at the end.
  dlg.total = 10;
  dlg.export_dir = "/srv/out/沃岚数据恢复导出目录";
  dlg.show();
  EXPECT_TRUE(dlg.control(8009)->isHidden());
  EXPECT_TRUE(dlg.control(8010)->isHidden());
  EXPECT_EQ(dlg.status_label->geometry(), QRect(20, 70, 300, 20));
  EXPECT_EQ(pixel(dlg, 100, 32), QColor(200, 200, 200));

  export_progress_view view(10, dlg.export_dir.toStdString());
  view.running = true;
  struct report {
    int done, failures, bar;
    const char *label;
    bool finished;
  };
  // The bar is the share of files done, so 3 of 10 gives 30. The final label counts successes
  // only: 10 done less 2 failures gives 8.
  const report reports[] = {
      {3, 0, 30, "文件正在恢复中(3/10)...", false},
      {7, 1, 70, "文件正在恢复中(7/10)...", false},
      {10, 2, 100, "恢复完成，共导出 8 个文件。", true},
  };
  for (const report &r : reports) {
    SCOPED_TRACE(r.done);
    view.apply(export_progress(r.done, r.failures, 0));
    dlg.show_progress(view);
    EXPECT_EQ(dlg.progress_bar->value(), r.bar);
    EXPECT_EQ(dlg.status_label->text(), QString::fromUtf8(r.label));
    EXPECT_EQ(dlg.finished, r.finished ? 1 : 0);
    EXPECT_EQ(dlg.control(8009)->isVisible(), r.finished);
    EXPECT_EQ(dlg.control(8010)->isVisible(), r.finished);
  }
  export_summary s;
  s.total = 10;
  s.done = 10;
  // Both kinds of failure are added up, 1 + 1 = 2, which keeps the label at the 8 files already
  // shown by the last report.
  s.fs_failures = 1;
  s.deep_failures = 1;
  s.failure_reasons = {{"Permission denied", 2}};
  dlg.export_ended(s);
  EXPECT_EQ(dlg.failure_text(), "2 个文件导出失败：Permission denied（2 个）");
  EXPECT_EQ(dlg.status_label->text(), "恢复完成，共导出 8 个文件。");

  QList<QUrl> opened;
  // Replaces the opener so that the click starts no file manager. The old one is put back before
  // the ASSERT, since the lambda refers to a local list that dies with the test.
  const auto previous = CDoExportDlg::set_url_opener([&](const QUrl &u) { opened << u; });
  QTest::mouseClick(dlg.control(8009), Qt::LeftButton);
  CDoExportDlg::set_url_opener(previous);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile("/srv/out/沃岚数据恢复导出目录"));
  EXPECT_TRUE(opened[0].isLocalFile());

  // The failure line names the first two reasons (all of them in its tip).
  struct failure_row {
    int fs, deep;
    std::vector<std::pair<std::string, int>> reasons;
    const char *text;
  };
  // The count is the sum of both kinds, as in 2 + 2 = 4, and the colon appears only when there are
  // reasons. Reasons are named in the order given: c is cut to the ellipsis although it has the
  // highest count.
  const failure_row failure_rows[] = {
      {0, 0, {}, ""},
      {1, 0, {}, "1 个文件导出失败"},
      {0, 3, {{"Input/output error", 3}}, "3 个文件导出失败：Input/output error（3 个）"},
      {2, 2, {{"a", 1}, {"b", 1}, {"c", 2}}, "4 个文件导出失败：a（1 个）；b（1 个）；…"},
  };
  for (const failure_row &r : failure_rows) {
    export_summary f;
    f.fs_failures = r.fs;
    f.deep_failures = r.deep;
    f.failure_reasons = r.reasons;
    EXPECT_EQ(export_failure_text(f), QString::fromUtf8(r.text));
  }

  // Nothing to export: the end still shows the completion.
  CDoExportDlg empty;
  empty.total = 0;
  export_summary none;
  // No progress report came before this call, so the end must set the finished state and the label
  // by itself, even with a total of 0.
  empty.export_ended(none);
  EXPECT_EQ(empty.finished, 1);
  EXPECT_EQ(empty.status_label->text(), "恢复完成，共导出 0 个文件。");
  EXPECT_TRUE(empty.failure_text().isEmpty());
}

TEST(ExportProgressWindow, ClosingAsksOnlyWhileFilesAreCopied) {
  struct row {
    const char *name;
    bool finished, running;
    int answer;
    bool asked, closed, stopped;
    int button; // 0: Escape
  };
  // A finished window closes without a question even though running is still set, and one whose
  // worker is no longer running closes without calling the stop hook. In the rows without a
  // question the prepared answer is cancel, so a wrongly asked question would keep the window open
  // and fail the check.
  const row table[] = {
      {"copying, cancel", false, true, SKIN_IDCANCEL, true, false, false, 8007},
      {"copying, OK", false, true, SKIN_IDOK, true, true, true, 8007},
      {"copying, Escape, OK", false, true, SKIN_IDOK, true, true, true, 0},
      {"finished", true, true, SKIN_IDCANCEL, false, true, false, 8010},
      {"worker ended early", false, false, SKIN_IDCANCEL, false, true, false, 8007},
  };
  for (const row &r : table) {
    SCOPED_TRACE(r.name);
    skin_message_capture boxes(r.answer);
    CDoExportDlg dlg;
    dlg.total = 4;
    bool stopped = false;
    dlg.on_stop = [&] { stopped = true; };
    dlg.running = r.running;
    dlg.open();
    // The finished state is reached through a report of 4 out of 4 files, the same way as in an
    // export, and not by setting the field.
    if (r.finished) {
      export_progress_view view(4, "");
      view.apply(export_progress(4, 0, 0));
      dlg.show_progress(view);
    }
    if (r.button != 0)
      QTest::mouseClick(dlg.control(r.button), Qt::LeftButton);
    else
      QTest::keyClick(&dlg, Qt::Key_Escape);
    if (r.asked) {
      ASSERT_EQ(boxes.boxes().size(), 1);
      EXPECT_EQ(boxes.boxes()[0].text, QString::fromUtf8(EXPORT_STOP_QUESTION));
      EXPECT_EQ(boxes.boxes()[0].caption, "沃岚数据恢复");
      // Only the low four bits, which hold the choice of buttons, are compared; the icon flags are
      // left open.
      EXPECT_EQ(boxes.boxes()[0].type & 0x0F, (unsigned)SKIN_MB_OKCANCEL);
    } else {
      EXPECT_TRUE(boxes.boxes().isEmpty());
    }
    EXPECT_EQ(!dlg.isVisible(), r.closed);
    EXPECT_EQ(stopped, r.stopped);
  }
}

TEST(StartRecover, NothingCheckedShowsTheNotice) {
  qt_message_port port;
  // No scan has filled this page, so no file is checked and the recover button must stop before it
  // creates a folder window.
  scan_page page(port);
  QWidget parent;
  skin_message_capture boxes;
  start_recover(&parent, page);
  ASSERT_EQ(boxes.boxes().size(), 1);
  EXPECT_EQ(boxes.boxes()[0].text, QString::fromUtf8(EXPORT_NOTHING_CHECKED_TEXT));
  EXPECT_EQ(boxes.boxes()[0].caption, QString::fromUtf8(APP_TITLE));
  EXPECT_TRUE(parent.findChildren<CExprotDlg *>().isEmpty());
}

TEST(StartRecover, ExportsTheCheckedFilesByteExact) {
  REQUIRE_FIXTURE(image, "fat12");
  const Json::Value manifest = fixture_manifest_json("fat12");
  // The hash is taken before the scan and compared at the very end, which proves that neither
  // scanning nor exporting changed the image.
  const std::string before = sha256_file(image);
  ui_scan scan(image);
  ASSERT_TRUE(scan.run());
  // An empty argument does not mean that nothing gets checked: the count read next must be above
  // 0.
  scan.page.cat.check_files({});
  const int total = scan.page.cat.checked_fs_count();
  ASSERT_GT(total, 0);

  QWidget parent;
  parent.resize(800, 600);
  parent.show();
  skin_message_capture boxes;
  start_recover(&parent, scan.page);
  auto dirs = parent.findChildren<CExprotDlg *>();
  ASSERT_EQ(dirs.size(), 1);
  CExprotDlg *dir_dlg = dirs[0];
  EXPECT_TRUE(dir_dlg->isVisible());
  // Window modality blocks the parent window only, and start_recover returns while the folder
  // window is still open.
  EXPECT_EQ(dir_dlg->windowModality(), Qt::WindowModal);
  start_recover(&parent, scan.page); // a second click while the window is open does nothing
  EXPECT_EQ(parent.findChildren<CExprotDlg *>().size(), 1);

  const std::string out = scratch_dir("start-recover");
  dir_dlg->edit()->setText(QString::fromStdString(out));
  // The click confirms the folder and creates the progress window before it returns, so the search
  // below needs no waiting.
  QTest::mouseClick(dir_dlg->control(8005), Qt::LeftButton);
  auto progress = parent.findChildren<CDoExportDlg *>();
  ASSERT_EQ(progress.size(), 1);
  CDoExportDlg *dlg = progress[0];
  EXPECT_EQ(dlg->total, total);
  const std::string export_dir = out + "/沃岚数据恢复导出目录";
  EXPECT_EQ(dlg->export_dir.toStdString(), export_dir);
  // Both conditions are needed: the window counts as finished from its last report, which by
  // itself does not say that the job has ended. A new export can start only after that.
  ASSERT_TRUE(scan.until([&] { return dlg->finished == 1 && !export_in_progress(); }));
  EXPECT_EQ(dlg->status_label->text(), QStringLiteral("恢复完成，共导出 %1 个文件。").arg(total));
  EXPECT_TRUE(dlg->failure_text().isEmpty());
  EXPECT_TRUE(boxes.boxes().isEmpty());
  // The page remembers the folder the user chose, not the subfolder made inside it. Otherwise the
  // next export would be offered the subfolder and nest one in another.
  EXPECT_EQ(scan.page.last_export_dir, out);

  // Files the scan did not find are skipped below, so the count guards against a loop that passes
  // without comparing anything.
  int compared = 0;
  for (const Json::Value &f : manifest["files"]) {
    const std::string path = f["path"].asString();
    if (scan.ref_of(path).index == UINT32_MAX)
      continue;
    SCOPED_TRACE(path);
    const std::string copy = export_dir + "/" + scan.page.cat.drive_text() + path;
    ASSERT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(sha256_file(copy), f["sha256"].asString());
    compared++;
  }
  EXPECT_GE(compared, 7);
  QTest::mouseClick(dlg->control(8010), Qt::LeftButton);
  // Runs the event loop briefly so that the closed window's deferred deletion takes place before
  // the parent's children are searched.
  QTest::qWait(10);
  EXPECT_TRUE(parent.findChildren<CDoExportDlg *>().isEmpty()); // closed and gone
  // The button works again, offering the folder used last.
  start_recover(&parent, scan.page);
  dirs = parent.findChildren<CExprotDlg *>();
  ASSERT_EQ(dirs.size(), 1);
  EXPECT_EQ(dirs[0]->edit()->text().toStdString(), out);
  // Cancelling closes the folder window that was opened only to read its text, so no second export
  // starts before the final hash.
  QTest::mouseClick(dirs[0]->control(8006), Qt::LeftButton);
  EXPECT_EQ(sha256_file(image), before);
}
