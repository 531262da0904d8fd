// The windows from the first page to the exported files: a mode, an image file added on the disk
// page, its scan on the scanning page, every folder checked and recovered, a picture previewed;
// progress saved in the middle of a scan and continued later; the file types chosen on the disk
// page kept out of the tree and the export. What the windows show and write is compared with what
// the command line finds and writes for the same image.
#include "test_main_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/app_settings.h"
#include "control/file_types.h"
#include "control/scan_job.h"
#include "control/scan_session_file.h"
#include "report/usage_settings.h"
#include "support/fixtures.h"
#include "ui/disk/disk_info_dlg.h"
#include "ui/export/export_dir_dlg.h"
#include "ui/export/export_dlgs.h"
#include "ui/export/export_progress_dlg.h"
#include "ui/ext/ext_dlg.h"
#include "ui/front/front_dlg.h"
#include "ui/list/catalogue_list_model.h"
#include "ui/main_dlg/kovrinta_dlg.h"
#include "ui/preview/preview_dlg.h"
#include "ui/scanning/catalogue_tree.h"
#include "ui/scanning/scanning_dlg.h"
#include "ui/skin/qt_port.h"
#include "ui/skin/skin_controls.h"
#include "ui/skin/skin_message.h"

namespace fs = std::filesystem;

namespace {

const char *const EXPORT_FOLDER = "沃岚数据恢复导出目录";

app_settings full_edition() {
  install_settings codes;
  install_settings_defaults(&codes);
  return settings_from_codes(codes);
}

// The main window on the offscreen platform, its messages handled by the test's event loop.
struct windows_run {
  windows_run() : index_dir(scratch_dir("e2e-session-index")) {
    set_scan_poll_ms(10);
    file_types_use_path(std::string(KOVRINTA_SOURCE_DIR) + "/data/FileType.xml");
    set_session_index_dir(index_dir);
    w = std::make_unique<CKovrintaDlg>(port, full_edition());
    w->show();
  }
  ~windows_run() {
    w.reset(); // stops a scan that still runs
    set_session_index_dir("");
    file_types_use_path("");
  }
  bool until(const std::function<bool()> &pred) {
    for (int i = 0; i < 6000; i++) {
      if (pred())
        return true;
      QApplication::processEvents();
      port.pump(10);
    }
    return pred();
  }
  void settle() {
    for (int i = 0; i < 5; i++) {
      QApplication::processEvents();
      port.pump(0);
    }
  }
  CScanningDlg &scanning() const { return *w->scanning_page(); }
  scan_page &page() const { return w->scanning_page()->page(); }
  // The mode page's default choice, then the image file's row on the disk page; its start.
  bool choose_image(const std::string &image) {
    post_message(port, w->self(), WM_MODE_CHOSEN);
    port.pump(0);
    if (w->disk_page()->isHidden())
      return false;
    return w->disk_page()->add_image_file(QFile::decodeName(image.c_str()));
  }
  bool start() {
    QTest::mouseClick(w->disk_page()->control(CDiskInfoDlg::IDC_START), Qt::LeftButton);
    port.pump(0);
    return !w->scanning_page()->isHidden() && w->last_scan_started();
  }
  bool until_finished() {
    const bool ok = until([] { return scan_finished(); });
    settle();
    return ok;
  }
  // Folder path -> files beneath it, as the tree widget shows them.
  std::map<std::string, int> tree_counts() const {
    std::map<std::string, int> shown;
    const catalogue &cat = page().cat;
    for (QTreeWidgetItemIterator it(scanning().tree()); *it != nullptr; ++it) {
      const folder_id id = catalogue_tree::folder_of(*it);
      const std::string path = cat.folder_path(id);
      const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
      EXPECT_EQ((*it)->text(0).toStdString(), name + "   (" + std::to_string(cat.folder(id)->data) + "个文件)");
      shown[path] = cat.folder(id)->data;
    }
    return shown;
  }
  // Checks every root of the tree, then recovers into out through the export windows; the
  // number of files the export reported.
  int recover_all(const std::string &out) {
    QTreeWidget *tree = scanning().tree();
    for (int i = 0; i < tree->topLevelItemCount(); i++)
      tree->topLevelItem(i)->setCheckState(0, Qt::Checked);
    settle();
    QTest::mouseClick(scanning().button(CScanningDlg::IDC_RECOVER), Qt::LeftButton);
    auto dirs = scanning().findChildren<CExprotDlg *>();
    EXPECT_EQ(dirs.size(), 1);
    if (dirs.size() != 1)
      return -1;
    dirs[0]->edit()->setText(QString::fromStdString(out));
    QTest::mouseClick(dirs[0]->control(8005), Qt::LeftButton);
    auto progress = scanning().findChildren<CDoExportDlg *>();
    EXPECT_EQ(progress.size(), 1);
    if (progress.size() != 1)
      return -1;
    CDoExportDlg *dlg = progress[0];
    EXPECT_TRUE(until([&] { return dlg->finished == 1 && !export_in_progress(); }));
    EXPECT_TRUE(dlg->failure_text().isEmpty()) << dlg->failure_text().toStdString();
    const int total = dlg->total;
    QTest::mouseClick(dlg->control(8010), Qt::LeftButton);
    settle();
    return total;
  }

  std::string index_dir;
  qt_message_port port;
  fake_devices devices;
  std::unique_ptr<CKovrintaDlg> w;
};

bool have_cli() { return QFile::exists(QStringLiteral(KOVRINTA_CLI)); }

std::string shell_quoted(const std::string &s) { return "'" + s + "'"; }

// The command line on an image, in the mode the windows start with; its exit status.
int run_cli(const std::string &verb, const std::string &image, const std::string &more, std::string *out) {
  const std::string cli = shell_quoted(KOVRINTA_CLI);
  return run_command(cli + " " + verb + " " + shell_quoted(image) + " --mode deleted --quiet" + more, out);
}

// The found files of `scan --json`, one object each; *why says why when the command failed.
std::vector<Json::Value> cli_found(const std::string &image, std::string *why) {
  std::vector<Json::Value> found;
  std::string out;
  if (run_cli("scan", image, " --json", &out) != 0) {
    *why = "the command line's scan of " + image + " failed";
    return found;
  }
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    Json::Value v;
    if (parse_json_text(line, &v) && v.isMember("stage"))
      found.push_back(v);
  }
  return found;
}

// The command line's found files: folder -> files in it.
std::map<std::string, int> cli_folders(const std::string &image, std::string *why) {
  std::map<std::string, int> folders;
  for (const Json::Value &v : cli_found(image, why))
    folders[v["folder"].asString()]++;
  return folders;
}

// Each folder and each folder above it count the folder's files.
std::map<std::string, int> with_ancestors(const std::map<std::string, int> &folders) {
  std::map<std::string, int> counts;
  for (const auto &[folder, n] : folders) {
    std::string path = folder;
    for (;;) {
      counts[path] += n;
      const size_t k = path.rfind('/');
      if (k == std::string::npos)
        break;
      path.resize(k);
    }
  }
  return counts;
}

// Relative path -> sha256 of every file under dir.
std::map<std::string, std::string> tree_hashes(const std::string &dir) {
  std::map<std::string, std::string> files;
  if (!fs::is_directory(dir))
    return files;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      files[fs::relative(e.path(), dir).generic_string()] = sha256_file(e.path().string());
  return files;
}

std::string lower_extension_of(const std::string &path) {
  std::string ext = fs::path(path).extension().string();
  if (!ext.empty())
    ext.erase(0, 1);
  for (char &c : ext)
    c = (char)std::tolower((unsigned char)c);
  return ext;
}

} // namespace

// Mode, image row, scan, tree, export and preview through the windows; the tree and the exported
// files are those of the command line.
TEST(WindowsEndToEnd, ScanCheckRecoverAndPreviewAnImage) {
  REQUIRE_FIXTURE(image, "fat12");
  if (!have_cli())
    GTEST_SKIP() << "the command line program " << KOVRINTA_CLI << " is not built";
  std::string why;
  const std::map<std::string, int> cli = cli_folders(image, &why);
  ASSERT_TRUE(why.empty()) << why;
  ASSERT_FALSE(cli.empty());
  const std::string cli_out = scratch_dir("e2e-cli-recover");
  std::string ignored;
  ASSERT_EQ(run_cli("recover", image, " --out " + shell_quoted(cli_out), &ignored), 0);
  const std::map<std::string, std::string> cli_files = tree_hashes(cli_out + "/" + EXPORT_FOLDER);
  ASSERT_FALSE(cli_files.empty());
  const std::string before = sha256_file(image);

  windows_run r;
  skin_message_capture boxes;
  ASSERT_TRUE(r.choose_image(image));
  ASSERT_TRUE(r.start());
  EXPECT_EQ(r.page().target_path, image);
  ASSERT_TRUE(r.until_finished());
  EXPECT_TRUE(boxes.boxes().isEmpty()) << boxes.texts().join(u'|').toStdString();
  EXPECT_EQ(r.tree_counts(), with_ancestors(cli));
  EXPECT_EQ(r.scanning().progress_bar()->value(), 100);

  // A picture from the results, double-clicked in its folder's list.
  catalogue &cat = r.page().cat;
  const std::string docs = cat.drive_text() + "/DOCS";
  QTreeWidgetItem *docs_item = r.scanning().tree_sync()->item_of(cat.folder_of(docs));
  ASSERT_NE(docs_item, nullptr);
  r.scanning().tree()->setCurrentItem(docs_item);
  r.settle();
  int jpeg_row = -1;
  catalogue_list_model *model = r.scanning().list_model();
  for (int row = 0; row < model->rowCount(); row++) {
    const list_row_ref ref = model->row_ref(row);
    if (!ref.is_folder && lower_extension_of(cat.file_name({ref.folder, ref.index})) == "jpg")
      jpeg_row = row;
  }
  ASSERT_GE(jpeg_row, 0);
  r.scanning().open_row(jpeg_row);
  EXPECT_TRUE(r.scanning().preview()->isVisible());
  EXPECT_TRUE(r.scanning().preview()->showing_picture());
  EXPECT_FALSE(r.scanning().preview()->picture_size().isEmpty());

  // Everything checked and recovered: the same files, byte for byte, as the command line's.
  const std::string out = scratch_dir("e2e-window-recover");
  EXPECT_EQ(r.recover_all(out), cat.found_count());
  EXPECT_EQ(tree_hashes(out + "/" + EXPORT_FOLDER), cli_files);
  EXPECT_EQ(sha256_file(image), before);
}

// Progress saved while the scan runs stops it, saves it and leaves the page; the same image scanned
// again offers to continue, and the continued scan ends with the tree of an uninterrupted one. A
// saved scan that can no longer be read says why instead of starting.
TEST(WindowsEndToEnd, SaveWhileScanningThenContinue) {
  REQUIRE_FIXTURE(image, "fat12");
  if (!have_cli())
    GTEST_SKIP() << "the command line program " << KOVRINTA_CLI << " is not built";
  std::string why;
  const std::map<std::string, int> cli = cli_folders(image, &why);
  ASSERT_TRUE(why.empty()) << why;

  windows_run r;
  std::string folder = scratch_dir("e2e-saved");
  r.scanning().choose_session_folder = [&](QWidget *) { return QString::fromStdString(folder); };
  skin_message_capture boxes(SKIN_IDCANCEL);
  ASSERT_TRUE(r.choose_image(image));
  // The carving pass waits before its first block: the save comes in the middle of the scan.
  r.page().start_paused = true;
  ASSERT_TRUE(r.start());
  r.page().start_paused = false;
  ASSERT_TRUE(r.until([&] { return !r.scanning().button(CScanningDlg::IDC_BACK)->isHidden(); }));
  ASSERT_TRUE(scan_threads_running());
  // The user has checked one folder: the mark is saved with the scan.
  // The listing reaches the tree a moment after the page shows: wait for its folder.
  const std::string docs = r.page().cat.drive_text() + "/DOCS";
  ASSERT_TRUE(r.until([&] { return r.scanning().tree_sync()->item_of(r.page().cat.folder_of(docs)) != nullptr; }));
  QTreeWidgetItem *docs_item = r.scanning().tree_sync()->item_of(r.page().cat.folder_of(docs));
  ASSERT_NE(docs_item, nullptr);
  docs_item->setCheckState(0, Qt::Checked);
  r.settle();
  const int docs_checked = r.page().cat.checked_fs_count();
  ASSERT_GT(docs_checked, 0);

  // Cancelled: the scan goes on.
  QTest::mouseClick(r.scanning().button(CScanningDlg::IDC_SAVE), Qt::LeftButton);
  ASSERT_EQ(boxes.texts(), QStringList{QString::fromUtf8(CScanningDlg::SAVE_STOP_QUESTION)});
  EXPECT_EQ(boxes.boxes()[0].type, SKIN_MB_OKCANCEL | SKIN_MB_ICONQUESTION);
  r.settle();
  EXPECT_TRUE(scan_threads_running());
  EXPECT_FALSE(scan_stop_pending());

  // Agreed, but the folder is gone: said so, and the scan goes on.
  boxes.set_answer(SKIN_IDOK);
  const std::string chosen = folder;
  folder = chosen + "/missing";
  QTest::mouseClick(r.scanning().button(CScanningDlg::IDC_SAVE), Qt::LeftButton);
  folder = chosen;
  ASSERT_EQ(boxes.texts().size(), 3);
  EXPECT_EQ(boxes.texts()[2], QString::fromUtf8(CScanningDlg::SAVE_FAILED_TEXT));
  r.settle();
  EXPECT_TRUE(scan_threads_running());
  EXPECT_FALSE(scan_stop_pending());

  // Agreed: the window thread goes on while the scan stops, then the page is left.
  QTest::mouseClick(r.scanning().button(CScanningDlg::IDC_SAVE), Qt::LeftButton);
  EXPECT_TRUE(scan_stop_pending());
  ASSERT_TRUE(r.until([&] { return r.w->scanning_page()->isHidden(); }));
  EXPECT_FALSE(r.w->front_page()->isHidden());
  ASSERT_EQ(boxes.texts().size(), 5);
  EXPECT_EQ(boxes.texts()[4], QString::fromUtf8(CScanningDlg::SAVE_DONE_TEXT));
  EXPECT_EQ(boxes.boxes()[4].caption, QString::fromUtf8(APP_TITLE));
  std::vector<fs::path> saved;
  for (const fs::directory_entry &e : fs::directory_iterator(folder))
    saved.push_back(e.path());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].extension(), ".kvsession");

  // Scanned again: continuing is offered; a file gone since then gives the reason, nothing starts.
  const fs::path aside = saved[0].string() + ".aside";
  QStringList asked;
  skin_message_hook previous = set_skin_message_hook([&](QWidget *, const QString &text, const QString &, unsigned) {
    asked << text;
    if (text == QString::fromUtf8(CScanningDlg::RESUME_QUESTION)) {
      fs::rename(saved[0], aside);
      return (int)SKIN_IDYES;
    }
    return (int)SKIN_IDOK;
  });
  ASSERT_TRUE(r.choose_image(image));
  EXPECT_FALSE(r.start());
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked[0], QString::fromUtf8(CScanningDlg::RESUME_QUESTION));
  EXPECT_TRUE(asked[1].startsWith(QString::fromUtf8(CScanningDlg::RESUME_FAILED_TEXT))) << asked[1].toStdString();
  EXPECT_GT(asked[1].size(), QString::fromUtf8(CScanningDlg::RESUME_FAILED_TEXT).size() + 1);
  EXPECT_FALSE(scan_threads_running());

  // The file back: continued, the scan ends with the uninterrupted scan's tree.
  // The page that did not start is left by its back button.
  ASSERT_FALSE(r.scanning().button(CScanningDlg::IDC_BACK)->isHidden());
  QTest::mouseClick(r.scanning().button(CScanningDlg::IDC_BACK), Qt::LeftButton);
  ASSERT_TRUE(r.until([&] { return r.w->scanning_page()->isHidden(); }));
  EXPECT_FALSE(r.w->front_page()->isHidden());
  EXPECT_EQ(asked.size(), 2);
  set_skin_message_hook(previous);

  fs::rename(aside, saved[0]);
  boxes.set_answer(SKIN_IDYES);
  const int before = boxes.boxes().size();
  ASSERT_TRUE(r.choose_image(image));
  ASSERT_TRUE(r.start());
  ASSERT_EQ(boxes.boxes().size(), before + 1);
  EXPECT_EQ(boxes.texts().last(), QString::fromUtf8(CScanningDlg::RESUME_QUESTION));
  EXPECT_EQ(r.page().resume_file, saved[0].string());
  ASSERT_TRUE(r.until_finished());
  EXPECT_EQ(r.tree_counts(), with_ancestors(cli));
  // The saved mark is back, on the same files.
  EXPECT_EQ(r.page().cat.checked_fs_count(), docs_checked);
  EXPECT_EQ(r.page().cat.checked_deep_count(), 0);
  EXPECT_EQ(r.scanning().hint_label()->text(), QStringLiteral("已勾选%1个文件。").arg(docs_checked));

  // A finished scan saves at once and stays on its page.
  const int boxes_before = boxes.boxes().size();
  QTest::mouseClick(r.scanning().button(CScanningDlg::IDC_SAVE), Qt::LeftButton);
  ASSERT_EQ(boxes.boxes().size(), boxes_before + 1);
  EXPECT_EQ(boxes.texts().last(), QString::fromUtf8(CScanningDlg::SAVE_DONE_TEXT));
  EXPECT_FALSE(r.w->scanning_page()->isHidden());
  EXPECT_FALSE(scan_stop_pending());
}

// A category unchecked in the file-type window on the disk page: none of its files reach the tree,
// the lists, the counts or the export; the other files all do.
TEST(WindowsEndToEnd, FileTypesLeftOutOnTheDiskPageStayOut) {
  REQUIRE_FIXTURE(image, "fat12");
  if (!have_cli())
    GTEST_SKIP() << "the command line program " << KOVRINTA_CLI << " is not built";
  std::string why;
  const std::map<std::string, int> cli = cli_folders(image, &why);
  ASSERT_TRUE(why.empty()) << why;

  windows_run r;
  skin_message_capture boxes;
  ASSERT_TRUE(r.choose_image(image));
  std::set<std::string> left_out;
  const ext_dlg_hook previous = set_ext_dlg_hook([&](CExtDlg &dlg) {
    dlg.on_timer();
    QTreeWidget *t = dlg.tree();
    for (int i = 0; i < t->topLevelItemCount(); i++)
      if (t->topLevelItem(i)->text(0).startsWith(CExtDlg::root_text(CATEGORY_GRAPHICS))) {
        QTreeWidgetItem *graphics = t->topLevelItem(i);
        for (int c = 0; c < graphics->childCount(); c++)
          left_out.insert(graphics->child(c)->text(0).toLower().toStdString());
        dlg.on_check_click(graphics);
      }
    dlg.on_ok();
  });
  auto *types = r.w->disk_page()->control_as<QCheckBox>(CDiskInfoDlg::IDC_TYPES);
  ASSERT_NE(types, nullptr);
  types->setChecked(true);
  set_ext_dlg_hook(previous);
  ASSERT_FALSE(left_out.empty());
  ASSERT_EQ(left_out.count("jpg"), 1u);
  EXPECT_EQ(r.w->disk_page()->type_filter_changed, 1);

  ASSERT_TRUE(r.start());
  ASSERT_TRUE(r.until_finished());
  catalogue &cat = r.page().cat;
  EXPECT_TRUE(cat.type_filter_active());

  // Every listed file: none of the category's extensions; the others as the command line finds.
  auto left_out_ext = [&](const std::string &name) {
    const std::string ext = lower_extension_of(name);
    return left_out.count(ext) != 0;
  };
  int listed = 0;
  for (QTreeWidgetItemIterator it(r.scanning().tree()); *it != nullptr; ++it) {
    const folder_id id = catalogue_tree::folder_of(*it);
    for (uint32_t i = 0; i < cat.listed_files(id); i++, listed++)
      EXPECT_FALSE(left_out_ext(cat.file_name({id, i}))) << cat.folder_path(id) << "/" << cat.file_name({id, i});
  }
  EXPECT_EQ(listed, cat.found_count());
  EXPECT_GT(listed, 0);

  std::map<std::string, int> kept;
  int dropped = 0;
  for (const Json::Value &v : cli_found(image, &why)) {
    const std::string name = v["name"].asString();
    if (left_out_ext(v.isMember("extension") ? "x." + v["extension"].asString() : name))
      dropped++;
    else
      kept[v["folder"].asString()]++;
  }
  ASSERT_TRUE(why.empty()) << why;
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(r.tree_counts(), with_ancestors(kept));
  EXPECT_EQ(cat.found_count(), listed);

  const std::string dir = scratch_dir("e2e-filtered-recover");
  EXPECT_EQ(r.recover_all(dir), listed);
  const std::map<std::string, std::string> exported = tree_hashes(dir + "/" + EXPORT_FOLDER);
  EXPECT_EQ((int)exported.size(), listed);
  for (const auto &[path, sha] : exported)
    EXPECT_FALSE(left_out_ext(path)) << path;
}
