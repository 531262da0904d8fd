// The file list over the catalogue: rows as the catalogue lists them, files filed while a folder is
// shown arriving as inserted rows, check marks as changed data, identities on every row.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "carve/result_list.h"
#include "control/catalogue.h"
#include "control/file_types.h"
#include "disk/engine_alloc.h"
#include "fs/dir.h"
#include "support/fixtures.h"
#include "ui/list/catalogue_list_model.h"
#include "ui/list/list_ctrl_ex.h"

namespace {

// A catalogue without a disk: hand-made found files and carve records, the model attached.
class shown_catalogue {
public:
  // The types path points into a scratch folder that was just created empty, so no type file is
  // found there. The model member already exists when the body runs, so it can be attached as
  // observer here.
  shown_catalogue() {
    file_types_use_path(scratch_dir("list-model-no-types") + "/FileType.xml");
    cat.set_drive_text("D:");
    cat.set_observer(&model);
  }
  // The observer goes first: model is declared after cat and so is destroyed before it, and the
  // catalogue must not keep a pointer to it. The found files and records are freed last, once no
  // model listens.
  ~shown_catalogue() {
    cat.set_observer(nullptr);
    free_file_list(&files_);
    result_list_free(&carves_);
    file_types_use_path("");
  }
  // The entry belongs to files_, which frees it in the destructor; the catalogue is handed the
  // same pointer. Tests call cat.on_fs_results() after the last file and before they select a
  // folder.
  void file(const char *name, uint64_t size, int64_t mtime = 0) {
    file_entry *e = new_file_entry();
    e->name = eng_strdup(name);
    e->size = size;
    e->mtime = mtime;
    file_list_append(&files_, e);
    cat.file_fs_entry(e);
  }
  // Files carved records (collector) and delivers their batch (window).
  std::vector<carve_result_t *> carve(std::vector<std::pair<const char *, const char *>> name_ext) {
    // Two steps, as in a scan: each record is filed under its path while the batch collects those
    // paths, then the whole batch is delivered once. Everything passed in one call therefore
    // arrives together.
    auto batch = std::make_unique<path_batch>();
    std::vector<carve_result_t *> made;
    for (const auto &[name, ext] : name_ext) {
      carve_result_fields f;
      f.name = name;
      f.extension = ext;
      f.size = 4096;
      result_list_append(&carves_, f);
      // The append has just put the new record at the tail. carves_ owns it, so the returned
      // pointers hold until the fixture is destroyed and can be compared by address.
      carve_result_t *r = carves_.tail;
      const std::string path = cat.deep_path(r);
      cat.file_deep_record(r, path);
      batch->add(path);
      made.push_back(r);
    }
    cat.on_deep_results(std::move(batch));
    return made;
  }
  // A path without an entry gives an empty vector, so a test need not tell "never checked" from
  // "nothing checked".
  std::vector<carve_result_t *> checked(const std::string &path) const {
    const auto it = cat.deep_checked().find(path);
    return it == cat.deep_checked().end() ? std::vector<carve_result_t *>() : it->second;
  }
  int check(int row) const { return model.index(row, 0).data(check_role).toInt(); }
  QString text(int row, int col) const { return model.index(row, col).data().toString(); }
  list_row_ref ref(int row) const { return model.index(row, 0).data(identity_role).value<list_row_ref>(); }

  // The order matters: model is built with a reference to cat, so cat must be constructed first
  // and destroyed last.
  catalogue cat;
  catalogue_list_model model{cat};

private:
  file_list files_{};
  result_list_t carves_;
};

// The folder in which carve() files a record with the extension jpg; other extensions get a
// sibling folder, such as png.
const std::string JPG = "D: 深度扫描结果/其它/jpg";

// Every row and column of the model is what the catalogue's list holds, with its identity.
void expect_rows_equal_list(const shown_catalogue &s) {
  const std::vector<file_row> &rows = s.cat.list().rows;
  // A wrong row count leaves this helper before the loop can read past either side; the calling
  // test still goes on.
  ASSERT_EQ(s.model.rowCount(), (int)rows.size());
  for (int r = 0; r < (int)rows.size(); r++) {
    SCOPED_TRACE(r);
    for (int c = 0; c < catalogue_list_model::COLUMNS; c++)
      EXPECT_EQ(s.text(r, c).toStdString(), rows[(size_t)r].columns[c]) << "column " << c;
    EXPECT_EQ(s.check(r), rows[(size_t)r].checked ? 1 : 0);
    const list_row_ref ref = s.ref(r);
    // Folder rows come before file rows, so the row number alone tells the kind. With two folders,
    // rows 0 and 1 are folders and row 2 is the first file.
    EXPECT_EQ(ref.is_folder, r < s.cat.folder_row_count());
    // A row's id has two meanings: the folder's own id on a folder row, the file's index within
    // the selected folder on a file row.
    EXPECT_EQ(ref.is_folder ? ref.folder : ref.index, rows[(size_t)r].id);
    if (!ref.is_folder) {
      EXPECT_EQ(ref.folder, s.cat.tree().selected->id);
      EXPECT_EQ("          " + s.cat.file_name({ref.folder, ref.index}), rows[(size_t)r].columns[0]);
    }
  }
}

} // namespace

TEST(ListModel, RowsAreTheCataloguesListOfTheShownFolder) {
  shown_catalogue s;
  // Only c.txt lies in b, hence its count of 1 below. The size of 1536 bytes is one and a half KB
  // and is shown as "1 KB", the fraction dropped.
  for (const char *n : {"/a/b/c.txt", "/a/d.txt", "/a/e.jpg", "/a/f/g.txt"})
    s.file(n, 1536, 86400 * 365);
  s.cat.on_fs_results();
  QSignalSpy reset(&s.model, &QAbstractItemModel::modelReset);
  s.model.select(s.cat.item_of("D:/a"));
  EXPECT_EQ(reset.count(), 1);
  ASSERT_EQ(s.model.rowCount(), 4); // folders b and f, then d.txt and e.jpg
  expect_rows_equal_list(s);
  EXPECT_EQ(s.text(0, 0), "          b   (1个文件)");
  EXPECT_EQ(s.text(3, 0), "          e.jpg");
  EXPECT_EQ(s.text(3, 2), "1 KB");
  EXPECT_EQ(s.ref(1).folder, s.cat.folder_of("D:/a/f"));
  EXPECT_FALSE(s.model.index(3, 0).data(Qt::DecorationRole).value<QIcon>().isNull());

  // Another folder is another list; so is an emptied catalogue.
  s.model.select(s.cat.item_of("D:/a/b"));
  EXPECT_EQ(reset.count(), 2);
  expect_rows_equal_list(s);
  // No select() follows: the model learns of the emptied catalogue as its observer and resets by
  // itself.
  s.cat.discard();
  EXPECT_EQ(reset.count(), 3);
  EXPECT_EQ(s.model.rowCount(), 0);
}

TEST(ListModel, FilesFiledWhileShownArriveAsRowInsertsAndKeepTheMarks) {
  shown_catalogue s;
  std::vector<carve_result_t *> r = s.carve({{"f0.jpg", "jpg"}});
  s.model.select(s.cat.item_of(JPG));
  ASSERT_EQ(s.model.rowCount(), 1);
  ASSERT_TRUE(s.model.setData(s.model.index(0, 0), 1, check_role));
  EXPECT_EQ(s.checked(JPG), (std::vector<carve_result_t *>{r[0]}));

  // The spies start after the first select(), whose reset would otherwise be counted.
  QSignalSpy inserted(&s.model, &QAbstractItemModel::rowsInserted);
  QSignalSpy reset(&s.model, &QAbstractItemModel::modelReset);
  for (carve_result_t *x : s.carve({{"f1.jpg", "jpg"}, {"f2.jpg", "jpg"}}))
    r.push_back(x);
  r.push_back(s.carve({{"f3.jpg", "jpg"}})[0]);
  int rows_inserted = 0;
  // The arguments are parent, first and last row, and one signal may cover several rows. Rows 1 to
  // 2 in one signal count as 2, the same as two signals of one row, so the sum does not depend on
  // the grouping.
  for (const QList<QVariant> &args : inserted)
    rows_inserted += args.at(2).toInt() - args.at(1).toInt() + 1;
  EXPECT_EQ(rows_inserted, 3);
  EXPECT_EQ(reset.count(), 0);
  ASSERT_EQ(s.model.rowCount(), 4);
  // Before the catalogue's list has them, the new rows already tell who they are.
  EXPECT_EQ(s.text(3, 0), "          f3.jpg");
  // The catalogue's own list catches up only when events run, so the full comparison has to wait
  // for this.
  QApplication::processEvents();
  EXPECT_EQ(reset.count(), 0);
  expect_rows_equal_list(s);
  EXPECT_EQ(s.check(0), 1); // the mark made before the new files came stays
  EXPECT_EQ(s.checked(JPG), (std::vector<carve_result_t *>{r[0]}));
  ASSERT_TRUE(s.model.setData(s.model.index(3, 0), 1, check_role));
  EXPECT_EQ(s.checked(JPG), (std::vector<carve_result_t *>{r[0], r[3]}));
}

TEST(ListModel, AFileArrivingInACheckedFolderIsCheckedWhereItIsShownAndForTheExport) {
  shown_catalogue s;
  std::vector<carve_result_t *> r = s.carve({{"f0.jpg", "jpg"}, {"f1.jpg", "jpg"}});
  s.model.select(s.cat.item_of(JPG));
  // The click changes the catalogue's tree; follow_selection() then brings the shown rows into
  // line with it.
  s.cat.on_tree_check_click(s.cat.item_of(JPG));
  s.model.follow_selection();
  ASSERT_EQ(s.checked(JPG).size(), 2u);
  // This file is filed after the folder was checked and nobody clicks its row, so its mark can
  // only come from the folder.
  r.push_back(s.carve({{"f2.jpg", "jpg"}})[0]);
  QApplication::processEvents();
  ASSERT_EQ(s.model.rowCount(), 3);
  EXPECT_EQ(s.check(2), 1);
  // What the row shows is what the export takes.
  EXPECT_EQ(s.checked(JPG), r);
}

TEST(ListModel, CheckChangesArriveAsChangedDataOfTheCheckRole) {
  shown_catalogue s;
  s.carve({{"f0.jpg", "jpg"}, {"f1.jpg", "jpg"}, {"f2.jpg", "jpg"}});
  s.model.select(s.cat.item_of(JPG));
  QSignalSpy changed(&s.model, &QAbstractItemModel::dataChanged);
  QSignalSpy reset(&s.model, &QAbstractItemModel::modelReset);
  auto check_role_changed = [&] {
    return std::any_of(changed.begin(), changed.end(), [](const QList<QVariant> &a) {
      // The third argument of dataChanged lists the roles. Qt takes an empty list to mean that all
      // roles may have changed, so it counts as a check change too.
      const QList<int> roles = a.at(2).value<QList<int>>();
      return roles.isEmpty() || roles.contains(check_role);
    });
  };

  ASSERT_TRUE(s.model.setData(s.model.index(1, 0), 1, check_role));
  EXPECT_TRUE(check_role_changed());
  EXPECT_EQ(s.cat.checked_deep_count(), 1);
  changed.clear();
  // The folder checked in the tree: every row shows it.
  s.cat.on_tree_check_click(s.cat.item_of(JPG));
  s.model.follow_selection();
  EXPECT_TRUE(check_role_changed());
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(s.check(i), 1) << i;
  EXPECT_EQ(reset.count(), 0);
  // Asking for the state a row has changes nothing.
  changed.clear();
  // Success is reported even though nothing changes; only the signal is left out.
  EXPECT_TRUE(s.model.setData(s.model.index(0, 0), 1, check_role));
  EXPECT_TRUE(changed.isEmpty());
  // -1 is the state of a row without a check box and cannot be set on a file.
  EXPECT_FALSE(s.model.setData(s.model.index(0, 0), -1, check_role));
}

TEST(ListModel, FolderRowsFollowTheirCountsAndNewSubFolders) {
  shown_catalogue s;
  s.carve({{"f0.jpg", "jpg"}});
  s.model.select(s.cat.item_of("D: 深度扫描结果/其它"));
  ASSERT_EQ(s.model.rowCount(), 1);
  EXPECT_EQ(s.text(0, 0), "          jpg   (1个文件)");
  QSignalSpy changed(&s.model, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(&s.model, &QAbstractItemModel::rowsInserted);
  QSignalSpy reset(&s.model, &QAbstractItemModel::modelReset);
  // One batch does both: f1 raises the count of the existing jpg row, while p0 creates the png
  // folder and so a new row.
  s.carve({{"f1.jpg", "jpg"}, {"p0.png", "png"}});
  // Read before any events are processed: folder rows must already be right when the batch has
  // been delivered.
  EXPECT_EQ(s.text(0, 0), "          jpg   (2个文件)");
  EXPECT_FALSE(changed.isEmpty());
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
  EXPECT_EQ(s.text(1, 0), "          png   (1个文件)");
  QApplication::processEvents();
  EXPECT_EQ(reset.count(), 0);
  expect_rows_equal_list(s);
  // The new folder's box checks that folder, found by its id.
  ASSERT_TRUE(s.model.setData(s.model.index(1, 0), 1, check_role));
  EXPECT_TRUE(s.cat.item_of("D: 深度扫描结果/其它/png")->checked);
  EXPECT_FALSE(s.cat.item_of(JPG)->checked);
}

TEST(ListModel, ASortedListTogglesTheFileShownUnderTheClick) {
  shown_catalogue s;
  // The source rows are b 0, c 1 and a 2. Sorted descending they show as c, b, a, so view row 0 is
  // source row 1, and a mix-up of the two would mark b instead of c.
  std::vector<carve_result_t *> r = s.carve({{"b.jpg", "jpg"}, {"c.jpg", "jpg"}, {"a.jpg", "jpg"}});
  s.model.select(s.cat.item_of(JPG));
  CListCtrlEx list;
  list.set_source_model(&s.model);
  // The current column count serves as the insert position, so each title is added at the right
  // end.
  for (const char *title : {"名称", "修改日期", "大小", "路径", "预览"})
    list.InsertColumn(list.header_ctrl()->count(), title, 100);
  list.resize(600, 300);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  list.sort_by_column_click(0); // a, b, c
  list.sort_by_column_click(0); // c, b, a
  ASSERT_EQ(list.sort_proxy()->index(0, 0).data().toString(), "          c.jpg");
  const QRect top = list.visualRect(list.sort_proxy()->index(0, 0));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, top.topLeft() + QPoint(5, 12));
  EXPECT_EQ(s.checked(JPG), (std::vector<carve_result_t *>{r[1]}));
  // GetCheck() takes the source row, the proxy index below the row as shown; both must name c.jpg.
  EXPECT_EQ(list.GetCheck(1), 1);
  EXPECT_EQ(list.sort_proxy()->index(0, 0).data(check_role).toInt(), 1);
  // A file filed now takes its sorted place.
  r.push_back(s.carve({{"d.jpg", "jpg"}})[0]);
  QApplication::processEvents();
  // In descending order d comes before c, so c.jpg moves to view row 1 and has to take its mark
  // along.
  EXPECT_EQ(list.sort_proxy()->index(0, 0).data().toString(), "          d.jpg");
  EXPECT_EQ(list.sort_proxy()->index(1, 0).data(check_role).toInt(), 1);
}
