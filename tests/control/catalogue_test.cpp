// The result catalogue: filing rules, the folder tree and its counts, the file list, check marks.
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "carve/result_list.h"
#include "control/catalogue.h"
#include "control/file_types.h"
#include "disk/engine_alloc.h"
#include "fs/dir.h"
#include "support/fixtures.h"

namespace {

// Found files and carve records that the catalogue points to.
class records {
public:
  ~records() {
    free_file_list(&list_);
    result_list_free(&carves_);
  }
  file_entry *entry(const char *name, uint64_t size, int64_t mtime = 0) {
    file_entry *e = new_file_entry();
    e->name = eng_strdup(name);
    e->size = size;
    e->mtime = mtime;
    file_list_append(&list_, e);
    return e;
  }
  carve_result_t *record(const char *extension, const char *name, uint64_t size, uint64_t expected = 0) {
    carve_result_fields f;
    f.name = name;
    f.extension = extension;
    f.size = size;
    f.expected_size = expected;
    result_list_append(&carves_, f);
    return carves_.tail;
  }

private:
  file_list list_{};
  result_list_t carves_;
};

void use_sample_types() {
  const std::string dir = scratch_dir("catalogue-types");
  const std::string xml = "<r><Graphics><Ext><e>jpg</e></Ext></Graphics><Document><Ext><e>txt</e></Ext></Document></r>";
  write_file_bytes(dir + "/FileType.xml", std::vector<uint8_t>(xml.begin(), xml.end()));
  file_types_use_path(dir + "/FileType.xml");
}

std::unique_ptr<path_batch> batch_of(const std::vector<std::string> &paths) {
  auto b = std::make_unique<path_batch>();
  for (const std::string &p : paths)
    b->add(p);
  return b;
}

} // namespace

TEST(Catalogue, FilingRules) {
  use_sample_types();
  EXPECT_EQ(drive_text_of("\\\\.\\D:"), "D:");
  EXPECT_EQ(drive_text_of("\\\\.\\PhysicalDrive0"), "PhysicalDrive0");
  EXPECT_EQ(drive_text_of("/dev/sdb1"), "sdb1");
  EXPECT_EQ(drive_text_of("fat32.img"), "fat32.img");

  const struct {
    const char *name;
    const char *folder;
  } fs_cases[] = {
      {"/a/b/c.txt", "D:/a/b"},
      {"/c.txt", "D:"},
      {"x.doc", "D:/#未知父目录#"},
      {"sub/x.doc", "D:/#未知父目录#/sub"},
      {"/$RECYCLE.BIN/S-1-5-21/$R1.jpg", "D:/回收站/S-1-5-21"},
      {"/a/$RECYCLE.BIN/$RECYCLE.BIN/f", "D:/a/回收站/回收站"},
      {"/$RECYCLE.BIN.txt", "D:"}, // only the folder part is renamed
  };
  for (const auto &c : fs_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs_folder_path("D:", c.name), c.folder);
  }
  const struct {
    const char *ext;
    const char *folder;
  } deep_cases[] = {
      {"jpg", "D: 深度扫描结果/图像/jpg"},
      {"JPG", "D: 深度扫描结果/其它/JPG"}, // carved extensions keep their case
      {"txt", "D: 深度扫描结果/文本/txt"},
      {"zip", "D: 深度扫描结果/其它/zip"},
      {"", "D: 深度扫描结果/其它/"},
      {nullptr, "D: 深度扫描结果/其它/"},
  };
  for (const auto &c : deep_cases) {
    SCOPED_TRACE(c.ext ? c.ext : "(null)");
    EXPECT_EQ(deep_folder_path("D:", c.ext), c.folder);
  }
  file_types_use_path(scratch_dir("catalogue-no-types") + "/FileType.xml");
  EXPECT_EQ(deep_folder_path("D:", "jpg"), "D: 深度扫描结果/其它/jpg");
  file_types_use_path("");
}

TEST(Catalogue, FileSystemResultsMakeOneItemPerFolder) {
  records rec;
  catalogue cat;
  cat.set_drive_text("D:");
  for (const char *n : {"/a/b/c.txt", "/a/b/d.txt", "/a/e.txt", "/x.txt", "lost.bin"})
    cat.file_fs_entry(rec.entry(n, 100));
  cat.on_fs_results();
  EXPECT_EQ(cat.found_count(), 5);
  EXPECT_EQ(cat.tree().size(), 4u); // D:, a, b, #未知父目录#: nothing per file
  const struct {
    const char *path;
    const char *text;
    int count;
  } items[] = {
      {"D:", "D:   (5个文件)", 5},
      {"D:/a", "a   (3个文件)", 3},
      {"D:/a/b", "b   (2个文件)", 2},
      {"D:/#未知父目录#", "#未知父目录#   (1个文件)", 1},
  };
  for (const auto &i : items) {
    SCOPED_TRACE(i.path);
    tree_item *item = cat.item_of(i.path);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text, i.text);
    EXPECT_EQ(item->data, i.count);
    EXPECT_EQ(cat.item_to_path().at(item), i.path);
  }
  EXPECT_TRUE(cat.tree().first_root()->expanded);
  EXPECT_EQ(cat.item_of("D:/a")->parent, cat.item_of("D:"));
}

TEST(Catalogue, CarvedCountsAddUpAcrossBatches) {
  use_sample_types();
  records rec;
  catalogue cat;
  cat.set_drive_text("D:");
  std::vector<std::string> paths;
  for (const char *name : {"0000001.jpg", "0000009.jpg", "0000020.jpg"}) {
    carve_result_t *r = rec.record("jpg", name, 4096);
    paths.push_back(cat.deep_path(r));
    cat.file_deep_record(r, paths.back());
  }
  cat.on_deep_results(batch_of({paths[0], paths[1]}));
  EXPECT_EQ(cat.root_expanded(), 1);
  cat.on_deep_results(batch_of({paths[2]}));
  EXPECT_EQ(cat.item_of("D: 深度扫描结果/图像/jpg")->text, "jpg   (3个文件)");
  EXPECT_EQ(cat.item_of("D: 深度扫描结果/图像")->text, "图像   (3个文件)");
  EXPECT_EQ(cat.item_of("D: 深度扫描结果")->text, "D: 深度扫描结果   (3个文件)");
  EXPECT_EQ(cat.item_of("D: 深度扫描结果")->data, 3);
  EXPECT_EQ(cat.found_count(), 3);
  EXPECT_EQ(cat.tree().size(), 3u);
  // A second extension under the same category raises only the shared ancestors.
  carve_result_t *t = rec.record("txt", "0000030.txt", 10);
  cat.file_deep_record(t, cat.deep_path(t));
  cat.on_deep_results(batch_of({cat.deep_path(t)}));
  EXPECT_EQ(cat.item_of("D: 深度扫描结果")->text, "D: 深度扫描结果   (4个文件)");
  EXPECT_EQ(cat.item_of("D: 深度扫描结果/图像")->data, 3);
  file_types_use_path("");
}

TEST(Catalogue, ShowFolderListsSubFoldersThenFiles) {
  use_sample_types();
  setenv("TZ", "UTC", 1);
  tzset();
  records rec;
  catalogue cat;
  cat.set_drive_text("D:");
  cat.file_fs_entry(rec.entry("/a/b/c.txt", 1));
  cat.file_fs_entry(rec.entry("/a/e.TXT", 2048, 1700000000));
  cat.file_fs_entry(rec.entry("/a/noext", 0));
  cat.on_fs_results();
  cat.select_item(cat.item_of("D:/a"));
  ASSERT_EQ(cat.list().rows.size(), 3u);
  EXPECT_EQ(cat.folder_row_count(), 1);
  const file_row &folder = cat.list().rows[0];
  EXPECT_EQ(folder.columns[0], "          b   (1个文件)");
  EXPECT_EQ(folder.icon, "folder");
  EXPECT_EQ(folder.columns[3], "D:/a");
  EXPECT_EQ(folder.columns[4], "");
  const file_row &e = cat.list().rows[1];
  EXPECT_EQ(e.columns[0], "          e.TXT");
  EXPECT_EQ(e.icon, ".TXT");
  EXPECT_EQ(e.columns[1], "2023/11/14 22:13");
  EXPECT_EQ(e.columns[2], "2 KB");
  EXPECT_EQ(e.columns[3], "D:/a");
  EXPECT_EQ(e.columns[4], "预览");
  EXPECT_EQ(cat.list().rows[2].icon, ".");
  EXPECT_EQ(cat.list().rows[2].columns[2], "0 KB");
  EXPECT_EQ(cat.shown_fs_files().size(), 2u);

  // A carved folder: the size column prefers the exact size.
  carve_result_t *r1 = rec.record("jpg", "0000007.jpg", 4096, 1000);
  carve_result_t *r2 = rec.record("jpg", "0000099.jpg", 4096);
  for (carve_result_t *r : {r1, r2})
    cat.file_deep_record(r, cat.deep_path(r));
  cat.on_deep_results(batch_of({cat.deep_path(r1), cat.deep_path(r2)}));
  cat.select_item(cat.item_of("D: 深度扫描结果/图像/jpg"));
  ASSERT_EQ(cat.list().rows.size(), 2u);
  EXPECT_EQ(cat.list().rows[0].columns[0], "          0000007.jpg");
  EXPECT_EQ(cat.list().rows[0].columns[1], "");
  EXPECT_EQ(cat.list().rows[0].columns[2], "1 KB");
  EXPECT_EQ(cat.list().rows[1].columns[2], "4 KB");
  EXPECT_EQ(cat.list().rows[0].icon, ".jpg");
  EXPECT_EQ(cat.shown_deep_files().size(), 2u);
  EXPECT_TRUE(cat.shown_fs_files().empty());
  file_types_use_path("");
}

TEST(Catalogue, SizeAndDateTexts) {
  const struct {
    uint64_t bytes;
    uint64_t tested;
    const char *text;
  } sizes[] = {{1, 1, "1 KB"},       {1023, 1023, "1 KB"}, {1024, 1024, "1 KB"}, {1536, 1536, "1 KB"},
               {2048, 2048, "2 KB"}, {0, 0, "0 KB"},       {0, 5, "1 KB"},       {5, 0, "0 KB"},
               {(uint64_t)3 << 30, (uint64_t)3 << 30, "3145728 KB"}};
  for (const auto &s : sizes) {
    SCOPED_TRACE(s.bytes);
    EXPECT_EQ(size_kb_text(s.bytes, s.tested), s.text);
  }
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(date_text(0), "");
  EXPECT_EQ(date_text(1), "1970/01/01 00:00");
  EXPECT_EQ(date_text(1700000000), "2023/11/14 22:13");
}

TEST(Catalogue, TreeCheckMarksPropagate) {
  records rec;
  catalogue cat;
  cat.set_drive_text("D:");
  for (const char *n : {"/p/c1/f1", "/p/c1/f2", "/p/c2/f3", "/top"})
    cat.file_fs_entry(rec.entry(n, 10));
  cat.on_fs_results();
  tree_item *p = cat.item_of("D:/p");
  tree_item *c1 = cat.item_of("D:/p/c1");
  tree_item *c2 = cat.item_of("D:/p/c2");
  tree_item *root = cat.item_of("D:");

  // Checking the last unchecked child checks the parent (and upwards while nothing else differs).
  cat.on_tree_check_click(c1);
  EXPECT_TRUE(c1->checked);
  EXPECT_FALSE(p->checked); // c2 still has the old state
  EXPECT_EQ(cat.fs_checked().size(), 1u);
  EXPECT_EQ(cat.checked_fs_count(), 2);
  EXPECT_EQ(cat.hint_text(), "已勾选2个文件。");
  EXPECT_EQ(cat.tree().selected, c1);
  cat.on_tree_check_click(c2);
  EXPECT_TRUE(p->checked);
  EXPECT_TRUE(root->checked);
  EXPECT_EQ(cat.checked_fs_count(), 3);
  EXPECT_EQ(cat.fs_checked().count("D:"), 0u); // ancestors changed here keep their lists

  // Unchecking one of two checked children leaves the parent checked.
  cat.on_tree_check_click(c1);
  EXPECT_FALSE(c1->checked);
  EXPECT_TRUE(p->checked);
  EXPECT_EQ(cat.fs_checked().count("D:/p/c1"), 0u);
  EXPECT_EQ(cat.checked_fs_count(), 1);

  // Checking a folder checks every descendant and fills their lists.
  cat.on_tree_check_click(root); // root was checked: now unchecked with everything below
  EXPECT_FALSE(root->checked);
  EXPECT_FALSE(p->checked);
  EXPECT_FALSE(c2->checked);
  EXPECT_EQ(cat.checked_fs_count(), 0);
  EXPECT_EQ(cat.hint_text(), HINT_NOTHING_CHECKED);
  cat.on_tree_check_click(root);
  EXPECT_TRUE(c1->checked && c2->checked && p->checked);
  EXPECT_EQ(cat.checked_fs_count(), 4);
  EXPECT_EQ(cat.fs_checked().at("D:/p/c1").size(), 2u);
  // The selected folder's rows show its mark.
  EXPECT_EQ(cat.tree().selected, root);
  ASSERT_EQ(cat.list().rows.size(), 2u);
  EXPECT_TRUE(cat.list().rows[0].checked && cat.list().rows[1].checked);
}

TEST(Catalogue, ListClicksRebuildTheFoldersCheckedList) {
  records rec;
  catalogue cat;
  cat.set_drive_text("D:");
  file_entry *f1 = rec.entry("/a/f1", 10);
  file_entry *f2 = rec.entry("/a/f2", 10);
  cat.file_fs_entry(f1);
  cat.file_fs_entry(f2);
  cat.file_fs_entry(rec.entry("/a/sub/f3", 10));
  cat.on_fs_results();
  tree_item *a = cat.item_of("D:/a");
  cat.on_tree_check_click(a);
  ASSERT_EQ(cat.tree().selected, a);
  ASSERT_EQ(cat.folder_row_count(), 1);
  ASSERT_EQ(cat.list().rows.size(), 3u);
  EXPECT_EQ(cat.checked_fs_count(), 3);

  cat.click_row_check(1); // uncheck f1
  EXPECT_EQ(cat.fs_checked().at("D:/a"), std::vector<file_entry *>{f2});
  cat.click_row_check(2); // uncheck f2: the folder keeps an empty list
  ASSERT_EQ(cat.fs_checked().count("D:/a"), 1u);
  EXPECT_TRUE(cat.fs_checked().at("D:/a").empty());
  EXPECT_EQ(cat.checked_fs_count(), 1);

  // A folder row's box sets the sub-folder and everything below it; ancestors are left alone.
  cat.click_row_check(0);
  EXPECT_FALSE(cat.item_of("D:/a/sub")->checked);
  EXPECT_EQ(cat.fs_checked().count("D:/a/sub"), 0u);
  EXPECT_TRUE(a->checked);
  EXPECT_EQ(cat.checked_fs_count(), 0);
  EXPECT_EQ(cat.hint_text(), HINT_NOTHING_CHECKED);
  cat.click_row_check(0);
  EXPECT_TRUE(cat.item_of("D:/a/sub")->checked);
  EXPECT_EQ(cat.checked_fs_count(), 1);
}

TEST(Catalogue, CheckFilesAndDiscard) {
  use_sample_types();
  records rec;
  catalogue cat;
  cat.set_drive_text("img");
  cat.file_fs_entry(rec.entry("/docs/a.txt", 10));
  cat.file_fs_entry(rec.entry("/docs/b.jpg", 10));
  carve_result_t *r = rec.record("jpg", "0000001.jpg", 512);
  cat.file_deep_record(r, cat.deep_path(r));
  cat.on_fs_results();
  cat.check_files([](const std::string &folder, const std::string &name) {
    return folder == "img/docs" ? name == "a.txt" : true;
  });
  EXPECT_EQ(cat.checked_fs_count(), 1);
  EXPECT_EQ(cat.checked_deep_count(), 1);
  EXPECT_EQ(cat.deep_checked().at("img 深度扫描结果/图像/jpg").front(), r);
  cat.check_files({});
  EXPECT_EQ(cat.checked_fs_count(), 2);

  cat.discard();
  EXPECT_EQ(cat.tree().size(), 0u);
  EXPECT_TRUE(cat.path_to_item().empty() && cat.item_to_path().empty());
  EXPECT_TRUE(cat.fs_checked().empty() && cat.deep_checked().empty());
  EXPECT_EQ(cat.fs_folder_count() + cat.deep_folder_count(), 0u);
  EXPECT_EQ(cat.found_count() + cat.checked_fs_count() + cat.checked_deep_count(), 0);
  file_types_use_path("");
}
