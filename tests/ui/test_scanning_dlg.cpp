// The scanning page: a real scan of a fixture image shown in the tree and the list, check marks
// between them, pause and continue, the back button's question and stop, and a tree that keeps
// what the user did while results arrive.
#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QSignalSpy>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "carve/result_list.h"
#include "control/file_types.h"
#include "control/scan_job.h"
#include "disk/engine_alloc.h"
#include "fs/dir.h"
#include "support/fixtures.h"
#include "ui/list/catalogue_list_model.h"
#include "ui/list/list_ctrl_ex.h"
#include "ui/preview/preview_dlg.h"
#include "ui/scanning/catalogue_tree.h"
#include "ui/scanning/scanning_dlg.h"
#include "ui/skin/qt_port.h"
#include "ui/skin/skin_controls.h"
#include "ui/skin/skin_message.h"

namespace {

// The main window's side: the messages the page posts to it.
class main_window_stub : public message_handler {
public:
  explicit main_window_stub(message_port &port) : registration(port, this) {}
  long on_message(port_message &m) override {
    ids.push_back(m.id);
    return 0;
  }
  int count(unsigned id) const { return (int)std::count(ids.begin(), ids.end(), id); }
  std::vector<unsigned> ids;
  receiver_registration registration;
};

// A scanning page on the offscreen platform, its messages handled by the test's event loop.
struct page_harness {
  page_harness() {
    set_scan_poll_ms(10);
    file_types_use_path(std::string(KOVRINTA_SOURCE_DIR) + "/data/FileType.xml");
    dlg = std::make_unique<CScanningDlg>(port, main.registration.id());
    dlg->resize(1000, 640);
    dlg->show();
  }
  ~page_harness() {
    dlg.reset(); // stops a scan that still runs
    file_types_use_path("");
  }
  // Handles events and messages until pred holds (bounded).
  bool until(const std::function<bool()> &pred) {
    for (int i = 0; i < 6000; i++) {
      if (pred())
        return true;
      QApplication::processEvents();
      port.pump(10);
    }
    return pred();
  }
  // Handles events and messages for about ms milliseconds.
  void idle(int ms) {
    for (int i = 0; i < ms / 10; i++) {
      QApplication::processEvents();
      port.pump(10);
    }
  }
  void settle() {
    for (int i = 0; i < 5; i++) {
      QApplication::processEvents();
      port.pump(0);
    }
  }
  bool start(const std::string &image, bool paused) {
    dlg->page().target_path = image;
    dlg->page().recovery_mode = MODE_FORMATTED;
    dlg->page().start_paused = paused;
    return dlg->start_scan();
  }
  bool until_fs_results() {
    return until([&] { return scan_state.scan_stage.load() >= 1 && dlg->page().cat.found_count() > 0; });
  }
  bool until_finished() {
    const bool ok = until([] { return scan_finished(); });
    settle();
    return ok;
  }
  void click(int id) { QTest::mouseClick(dlg->button(id), Qt::LeftButton); }
  QTreeWidgetItem *tree_item(const std::string &path) const {
    return dlg->tree_sync()->item_of(dlg->page().cat.folder_of(path));
  }
  // Clicks the check box of a list row (model row).
  void click_list_check(int row) {
    CListCtrlEx *l = dlg->list();
    const QRect box = l->check_click_rect(l->view_row(row));
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, box.center());
  }
  int list_check(int row) const { return dlg->list_model()->index(row, 0).data(check_role).toInt(); }

  qt_message_port port;
  main_window_stub main{port};
  std::unique_ptr<CScanningDlg> dlg;
};

// The found files of `kovrinta scan --json` on an image: folder path -> number of files.
std::map<std::string, int> cli_folders(const std::string &image, std::string *why) {
  std::map<std::string, int> folders;
  std::string out;
  const std::string cmd = std::string("'") + KOVRINTA_CLI + "' scan '" + image + "' --mode formatted --json --quiet";
  if (run_command(cmd, &out) != 0) {
    *why = "the command line failed: " + cmd;
    return folders;
  }
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    Json::Value v;
    if (!parse_json_text(line, &v) || !v.isMember("stage"))
      continue;
    folders[v["folder"].asString()]++;
  }
  return folders;
}

bool have_cli() { return QFile::exists(QStringLiteral(KOVRINTA_CLI)); }

} // namespace

// The tree shows every folder the command line reports, and every folder above them, each with
// the number of files beneath it; the widget's items hang as the catalogue's do.
TEST(ScanningDlg, TreeOfAScanEqualsTheCommandLinesFolders) {
  REQUIRE_FIXTURE(image, "fat12");
  if (!have_cli())
    GTEST_SKIP() << "the command line program " << KOVRINTA_CLI << " is not built";
  std::string why;
  const std::map<std::string, int> cli = cli_folders(image, &why);
  ASSERT_TRUE(why.empty()) << why;
  ASSERT_FALSE(cli.empty());

  page_harness h;
  ASSERT_TRUE(h.start(image, false));
  ASSERT_TRUE(h.until_finished());
  const catalogue &cat = h.dlg->page().cat;

  // Expected counts: each folder and each of its ancestors counts the folder's files.
  std::map<std::string, int> expected;
  for (const auto &[folder, n] : cli) {
    std::string path = folder;
    for (;;) {
      expected[path] += n;
      const size_t k = path.rfind('/');
      if (k == std::string::npos)
        break;
      path.resize(k);
    }
  }
  std::map<std::string, int> shown;
  int widget_items = 0;
  for (QTreeWidgetItemIterator it(h.dlg->tree()); *it != nullptr; ++it, ++widget_items) {
    const folder_id id = catalogue_tree::folder_of(*it);
    const tree_item *item = cat.folder(id);
    ASSERT_NE(item, nullptr);
    const std::string path = cat.folder_path(id);
    shown[path] = item->data;
    const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    EXPECT_EQ((*it)->text(0).toStdString(), name + "   (" + std::to_string(item->data) + "个文件)");
    EXPECT_EQ(catalogue_tree::folder_of((*it)->parent()), item->parent != nullptr ? item->parent->id : 0u) << path;
  }
  EXPECT_EQ(shown, expected);
  EXPECT_EQ((size_t)widget_items, cat.tree().size());
  EXPECT_TRUE(h.dlg->tree()->topLevelItem(0)->isExpanded());
  // The finished scan shows so.
  EXPECT_EQ(h.dlg->progress_bar()->value(), 100);
  // It counts every file of the tree, the last carved ones too.
  EXPECT_TRUE(h.dlg->status_label()->text().startsWith(
      QStringLiteral("扫描已完成！共发现文件数: %1  共用时间: ").arg(cat.found_count())))
      << h.dlg->status_label()->text().toStdString();
  EXPECT_TRUE(h.dlg->button(CScanningDlg::IDC_BACK)->isVisible());
}

// A folder checked in the tree checks its sub-folders and its files in the list; a folder row
// checked in the list checks that folder in the tree; a file row counts alone.
TEST(ScanningDlg, CheckMarksGoFromTreeToListAndBack) {
  REQUIRE_FIXTURE(image, "fat12");
  page_harness h;
  ASSERT_TRUE(h.start(image, false));
  ASSERT_TRUE(h.until_finished());
  catalogue &cat = h.dlg->page().cat;
  QTreeWidget *tree = h.dlg->tree();
  QTreeWidgetItem *root = tree->topLevelItem(0);
  ASSERT_NE(root, nullptr);
  const std::string drive = cat.folder_path(catalogue_tree::folder_of(root));
  QTreeWidgetItem *docs = h.tree_item(drive + "/DOCS");
  ASSERT_NE(docs, nullptr) << "no folder DOCS under " << drive;
  const int docs_files = (int)cat.fs_folders_copy()[drive + "/DOCS"].size();
  ASSERT_GT(docs_files, 0);

  // The user selects the drive: the list shows its folders first.
  tree->setCurrentItem(root);
  h.settle();
  ASSERT_EQ(h.dlg->list_model()->shown_folder(), catalogue_tree::folder_of(root));
  int docs_row = -1;
  for (int r = 0; r < cat.folder_row_count(); r++)
    if (h.dlg->list_model()->row_ref(r).folder == catalogue_tree::folder_of(docs))
      docs_row = r;
  ASSERT_GE(docs_row, 0);

  // List -> tree: the folder row's box.
  h.click_list_check(docs_row);
  h.settle();
  EXPECT_EQ(docs->checkState(0), Qt::Checked);
  EXPECT_EQ(h.list_check(docs_row), 1);
  EXPECT_EQ(cat.checked_fs_count(), docs_files);
  EXPECT_EQ(h.dlg->hint_label()->text(), QStringLiteral("已勾选%1个文件。").arg(docs_files));
  h.click_list_check(docs_row);
  h.settle();
  EXPECT_EQ(docs->checkState(0), Qt::Unchecked);
  EXPECT_EQ(cat.checked_fs_count(), 0);

  // Tree -> list: the box of DOCS in the tree; the catalogue selects DOCS and the list follows.
  docs->setCheckState(0, Qt::Checked);
  h.settle();
  EXPECT_EQ(docs->checkState(0), Qt::Checked);
  EXPECT_EQ(tree->currentItem(), docs);
  ASSERT_EQ(h.dlg->list_model()->shown_folder(), catalogue_tree::folder_of(docs));
  ASSERT_EQ(h.dlg->list_model()->rowCount(), cat.folder_row_count() + docs_files);
  for (int r = 0; r < h.dlg->list_model()->rowCount(); r++)
    EXPECT_EQ(h.list_check(r), 1) << r;
  EXPECT_EQ(cat.checked_fs_count(), docs_files);

  // One file row unchecked in the list: the export loses that file, the tree keeps its mark.
  const int first_file = cat.folder_row_count();
  h.click_list_check(first_file);
  h.settle();
  EXPECT_EQ(h.list_check(first_file), 0);
  EXPECT_EQ(cat.checked_fs_count(), docs_files - 1);
  EXPECT_EQ(docs->checkState(0), Qt::Checked);
  EXPECT_EQ(h.dlg->hint_label()->text(), QStringLiteral("已勾选%1个文件。").arg(docs_files - 1));

  // Marks changed for the whole catalogue at once: the list shows the checked lists again.
  cat.uncheck_all_files();
  h.dlg->refresh_list_marks();
  h.settle();
  for (int r = first_file; r < h.dlg->list_model()->rowCount(); r++)
    EXPECT_EQ(h.list_check(r), 0) << r;
  EXPECT_EQ(cat.checked_fs_count(), 0);
  EXPECT_EQ(h.dlg->hint_label()->text().toStdString(), HINT_NOTHING_CHECKED);
}

// Started paused, the carving waits until the button continues it; the button's text tells which.
TEST(ScanningDlg, PauseAndContinue) {
  REQUIRE_FIXTURE(image, "fat12");
  page_harness h;
  ASSERT_TRUE(h.start(image, true));
  CSkinButton *pause = h.dlg->button(CScanningDlg::IDC_PAUSE);
  EXPECT_EQ(pause->text(), QStringLiteral("继续扫描"));
  EXPECT_FALSE(h.dlg->button(CScanningDlg::IDC_BACK)->isVisible());
  ASSERT_TRUE(h.until_fs_results());
  // The back button comes with the end of the file-system stage.
  ASSERT_TRUE(h.until([&] { return h.dlg->button(CScanningDlg::IDC_BACK)->isVisible(); }));
  EXPECT_EQ(scan_params.run_flag.load(), 0);
  h.idle(300); // nothing moves while paused
  EXPECT_FALSE(scan_finished());
  EXPECT_LT(h.dlg->progress_bar()->value(), 100);

  h.click(CScanningDlg::IDC_PAUSE);
  EXPECT_EQ(pause->text(), QStringLiteral("暂停扫描"));
  EXPECT_EQ(scan_params.run_flag.load(), 1);
  ASSERT_TRUE(h.until_finished());
  EXPECT_EQ(h.dlg->progress_bar()->value(), 100);
}

// Back during the carving asks first: Cancel leaves the scan alone, OK stops it, discards the
// results and only then tells the main window to leave the page.
TEST(ScanningDlg, BackAsksThenStopsAndLeaves) {
  REQUIRE_FIXTURE(image, "fat12");
  page_harness h;
  ASSERT_TRUE(h.start(image, true));
  ASSERT_TRUE(h.until_fs_results());
  ASSERT_TRUE(h.until([&] { return h.dlg->button(CScanningDlg::IDC_BACK)->isVisible(); }));

  skin_message_capture boxes(SKIN_IDCANCEL);
  h.click(CScanningDlg::IDC_BACK);
  h.settle();
  ASSERT_EQ(boxes.boxes().size(), 1);
  EXPECT_EQ(boxes.boxes()[0].text.toStdString(), STOP_QUESTION);
  EXPECT_EQ(boxes.boxes()[0].caption.toStdString(), APP_TITLE);
  EXPECT_EQ(boxes.boxes()[0].type & 0x0F, (unsigned)SKIN_MB_OKCANCEL);
  EXPECT_FALSE(scan_stop_pending());
  EXPECT_FALSE(scan_finished());
  EXPECT_GT(h.dlg->tree()->topLevelItemCount(), 0);
  EXPECT_EQ(h.main.count(WM_SCAN_BACK), 0);

  boxes.set_answer(SKIN_IDOK);
  h.click(CScanningDlg::IDC_BACK);
  EXPECT_EQ(boxes.boxes().size(), 2);
  ASSERT_TRUE(h.until([&] { return h.main.count(WM_SCAN_BACK) > 0; }));
  EXPECT_FALSE(scan_stop_pending());
  EXPECT_TRUE(scan_finished());
  EXPECT_EQ(h.dlg->tree()->topLevelItemCount(), 0);
  EXPECT_EQ(h.dlg->list_model()->rowCount(), 0);
  EXPECT_EQ(h.dlg->page().cat.found_count(), 0);
  EXPECT_FALSE(h.dlg->button(CScanningDlg::IDC_BACK)->isVisible());
  EXPECT_EQ(h.main.count(WM_SCAN_BACK), 1);
}

namespace {

// Records filed by hand into the page's catalogue, as the collector files them.
struct filed_records {
  explicit filed_records(catalogue &cat) : cat(cat) { cat.set_drive_text("D:"); }
  ~filed_records() {
    free_file_list(&files);
    result_list_free(&carves);
  }
  void fs(const char *name) {
    file_entry *e = new_file_entry();
    e->name = eng_strdup(name);
    e->size = 2048;
    file_list_append(&files, e);
    cat.file_fs_entry(e);
  }
  void carve(std::vector<std::pair<const char *, const char *>> name_ext) {
    auto batch = std::make_unique<path_batch>();
    for (const auto &[name, ext] : name_ext) {
      carve_result_fields f;
      f.name = name;
      f.extension = ext;
      f.size = 4096;
      result_list_append(&carves, f);
      carve_result_t *r = carves.tail;
      const std::string path = cat.deep_path(r);
      cat.file_deep_record(r, path);
      batch->add(path);
    }
    cat.on_deep_results(std::move(batch));
  }
  catalogue &cat;
  file_list files{};
  result_list_t carves;
};

} // namespace

// Results arriving change items in place: the same items, the user's expansion, selection and
// scroll position stay, counts rise; the list keeps showing the selected folder.
TEST(ScanningDlg, TreeKeepsExpansionSelectionAndScrollWhileResultsArrive) {
  page_harness h;
  h.dlg->resize(1000, 300); // a short tree, so that it scrolls
  catalogue &cat = h.dlg->page().cat;
  filed_records rec(cat);
  for (int i = 0; i < 30; i++)
    rec.fs(("/dir" + std::to_string(100 + i) + "/a.txt").c_str());
  rec.fs("/dir110/sub/b.txt");
  cat.on_fs_results();
  h.dlg->page().on_results();
  h.settle();
  QTreeWidget *tree = h.dlg->tree();
  QTreeWidgetItem *root = tree->topLevelItem(0);
  QTreeWidgetItem *dir110 = h.tree_item("D:/dir110");
  QTreeWidgetItem *dir120 = h.tree_item("D:/dir120");
  ASSERT_TRUE(root && dir110 && dir120);
  EXPECT_TRUE(root->isExpanded());
  dir110->setExpanded(true);
  tree->setCurrentItem(dir120);
  h.settle();
  ASSERT_EQ(h.dlg->list_model()->shown_folder(), catalogue_tree::folder_of(dir120));
  tree->scrollToItem(dir120);
  const int scroll = tree->verticalScrollBar()->value();
  ASSERT_GT(scroll, 0);

  QSignalSpy list_reset(h.dlg->list_model(), &QAbstractItemModel::modelReset);
  for (int batch = 0; batch < 3; batch++) {
    rec.carve({{"f.jpg", "jpg"}, {"g.pdf", "pdf"}});
    h.dlg->page().on_results();
    h.settle();
  }
  EXPECT_EQ(tree->topLevelItem(0), root);
  EXPECT_EQ(h.tree_item("D:/dir110"), dir110);
  EXPECT_TRUE(dir110->isExpanded());
  EXPECT_EQ(tree->currentItem(), dir120);
  EXPECT_EQ(tree->verticalScrollBar()->value(), scroll);
  EXPECT_EQ(h.dlg->list_model()->shown_folder(), catalogue_tree::folder_of(dir120));
  EXPECT_EQ(list_reset.count(), 0);
  EXPECT_EQ(root->text(0), QStringLiteral("D:   (31个文件)"));
  QTreeWidgetItem *deep = tree->topLevelItem(1);
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->text(0), QStringLiteral("D: 深度扫描结果   (6个文件)"));

  // A collapsed root stays collapsed when more results come.
  root->setExpanded(false);
  rec.carve({{"h.jpg", "jpg"}});
  h.dlg->page().on_results();
  h.settle();
  EXPECT_FALSE(root->isExpanded());
}

// A double click on a folder row opens that folder; on a file row it shows the preview.
TEST(ScanningDlg, DoubleClickOpensFolderOrPreviews) {
  page_harness h;
  catalogue &cat = h.dlg->page().cat;
  filed_records rec(cat);
  rec.fs("/a/sub/x.txt");
  rec.fs("/a/y.txt");
  cat.on_fs_results();
  h.settle();
  h.dlg->tree()->setCurrentItem(h.tree_item("D:/a"));
  h.settle();
  ASSERT_EQ(h.dlg->list_model()->rowCount(), 2); // sub, y.txt
  EXPECT_FALSE(h.dlg->preview()->isVisible());

  h.dlg->open_row(1);
  EXPECT_TRUE(h.dlg->preview()->isVisible());
  const QRect g = h.dlg->preview()->geometry();
  EXPECT_EQ(g.size(), QSize(CScanningDlg::PREVIEW_W, CScanningDlg::PREVIEW_H));
  EXPECT_TRUE(h.dlg->rect().contains(g)) << g.x() << "," << g.y();

  h.dlg->open_row(0);
  h.settle();
  EXPECT_EQ(h.dlg->tree()->currentItem(), h.tree_item("D:/a/sub"));
  EXPECT_EQ(h.dlg->list_model()->shown_folder(), cat.folder_of("D:/a/sub"));
  h.dlg->open_row(7); // no such row
}

// The controls' places on a size change.
TEST(ScanningDlg, LayoutFollowsTheSize) {
  page_harness h;
  h.dlg->resize(1000, 700);
  h.settle();
  struct place {
    int id;
    QRect rect; // width or height -1: as the layout file made it
  };
  const place places[] = {
      {CScanningDlg::IDC_PROGRESS, {65, 7, 800, 17}},
      {CScanningDlg::IDC_STATUS, {70, 35, 722, 18}},
      {CScanningDlg::IDC_RECOVER, {860, 654, -1, -1}},
      {CScanningDlg::IDC_BACK, {725, 654, -1, -1}},
      {CScanningDlg::IDC_PAUSE, {920, 3, -1, -1}},
      {CScanningDlg::IDC_SAVE, {920, 32, -1, -1}},
      {CScanningDlg::IDC_TREE, {5, 70, 287, 585}},
      {CScanningDlg::IDC_LIST, {293, 65, 706, 590}},
  };
  for (const place &p : places) {
    SCOPED_TRACE(p.id);
    const QRect g = h.dlg->control(p.id)->geometry();
    EXPECT_EQ(g.topLeft(), p.rect.topLeft());
    if (p.rect.width() >= 0) {
      EXPECT_EQ(g.size(), p.rect.size());
    }
  }
  // The hint: at its place, red, and wide enough for its text.
  QLabel *hint = h.dlg->hint_label();
  EXPECT_EQ(hint->geometry().topLeft(), QPoint(20, 670));
  EXPECT_GE(hint->width(), hint->fontMetrics().horizontalAdvance(hint->text()));
  EXPECT_EQ(hint->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_EQ(h.dlg->list()->header_ctrl()->height_factor(), 1.2);
  EXPECT_EQ(h.dlg->list()->header_ctrl()->titles(),
            (QStringList{"名称", "修改日期", "大小", "路径", "双击预览"}));
}

// Save progress asks for a folder and says what came of the save; a device that cannot be opened
// gives a notice; the file types chosen before go to the catalogue and the page keeps no copy.
TEST(ScanningDlg, SaveProgressAndStartNotices) {
  page_harness h;
  skin_message_capture boxes;
  QString asked;
  h.dlg->choose_session_folder = [&](QWidget *) { return asked; };
  h.click(CScanningDlg::IDC_SAVE); // cancelled: nothing to say
  EXPECT_TRUE(boxes.boxes().isEmpty());
  asked = QString::fromStdString(scratch_dir("scanning-save"));
  h.click(CScanningDlg::IDC_SAVE);
  ASSERT_EQ(boxes.boxes().size(), 1);
  // Nothing scanned: nothing to save.
  EXPECT_EQ(boxes.texts().last(), QString::fromUtf8(CScanningDlg::SAVE_FAILED_TEXT));

  h.dlg->page().cat.set_drive_text("C:");
  const QString file = h.dlg->session_file_in(QStringLiteral("/tmp/x"));
  EXPECT_TRUE(file.startsWith(QStringLiteral("/tmp/x/C_ "))) << file.toStdString();
  EXPECT_TRUE(file.endsWith(QStringLiteral(".kvsession")));

  h.dlg->type_filter = {{"jpg", 1}};
  h.dlg->type_filter_changed = 1;
  EXPECT_FALSE(h.start(scratch_dir("scanning-none") + "/missing.img", false));
  EXPECT_EQ(boxes.texts().last(), QString::fromUtf8(CScanningDlg::START_FAILED_TEXT));
  EXPECT_TRUE(h.dlg->type_filter.empty());
  EXPECT_EQ(h.dlg->type_filter_changed, 0);
  EXPECT_TRUE(h.dlg->page().cat.type_filter_active());
}
