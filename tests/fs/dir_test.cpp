// The listing framework: the walk and its guards, the choice of lister, paths, output files and the
// entry order.
#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "disk/engine_alloc.h"
#include "fs/exfat.h"
#include "fs/fat.h"
#include "fs_test_util.h"
#include "support/fixtures.h"

namespace {

namespace fsys = std::filesystem;

// A file system that exists only as a table: directory inode -> its entries.
struct fake_entry {
  std::string name;
  uint32_t inode;
  bool dir;
  bool deleted;
};
// The lister is a plain function pointer, so the tree reaches it through this global. It points
// into the fake_walk made last, so only one can be in use at a time.
std::map<uint32_t, std::vector<fake_entry>> *fake_tree = nullptr;
std::vector<uint32_t> fake_listed;

// Stands in for a real lister: appends the table's entries for one directory and records that it
// was asked. An inode missing from the table is an error, which differs from a directory that is
// present but empty.
int fake_get_dir(disk *, const partition *, dir_context *, uint32_t inode, file_list *list) {
  fake_listed.push_back(inode);
  auto it = fake_tree->find(inode);
  if (it == fake_tree->end())
    return -1;
  for (const fake_entry &f : it->second) {
    file_entry *e = new_file_entry();
    e->name = eng_strdup(f.name.c_str());
    e->inode = f.inode;
    // The usual Unix file type bits: 0x4000 marks a directory, 0x8000 a regular file. The walk
    // decides by them whether to descend.
    e->mode = (f.dir ? 0x4000 : 0x8000) | 0755;
    // The size repeats the inode, so a test can tell that both fields travelled with the right
    // entry.
    e->size = f.inode;
    e->entry_status = f.deleted ? FILE_STATUS_DELETED : 0;
    file_list_append(list, e);
  }
  return 0;
}

struct fake_walk {
  std::map<uint32_t, std::vector<fake_entry>> tree;
  walk_fixture w;
  fake_walk() {
    fake_tree = &tree;
    fake_listed.clear();
    std::strcpy(w.ctx.current_directory, "/");
    w.ctx.get_dir = fake_get_dir;
  }
  // Frees the previous result and clears the record first, so a test can walk the same tree
  // repeatedly and see only the latest run.
  std::vector<std::string> walk(uint32_t root = 0) {
    free_file_list(&w.found);
    fake_listed.clear();
    dir_partition(nullptr, nullptr, &w.ctx, root);
    return names_of(w.found);
  }
};

TEST(DirWalk, PathsLoopsAndDeletedOnly) {
  fake_walk f;
  f.tree[0] = {{".", 0, true, false},       {"..", 0, true, false},      {"root.txt", 9, false, false},
               {"a", 10, true, false},      {"gone.txt", 8, false, true}, {"one", 1, true, false},
               {"again", 10, true, false}};
  f.tree[10] = {{".", 10, true, false},       {"..", 0, true, false},    {"in_a.txt", 11, false, false},
                {"b", 12, true, false},       {"self", 10, true, false}, {"old.txt", 13, false, true}};
  f.tree[12] = {{"..", 10, true, false}, {"up", 10, true, false}, {"in_b.txt", 14, false, false}};
  // The walk goes depth first and enters a directory where it stands in the listing, so /a/b comes
  // before /a/old.txt and all of /a before /gone.txt. Directories themselves are not reported.
  EXPECT_EQ(f.walk(), (std::vector<std::string>{"/root.txt", "/a/in_a.txt", "/a/b/in_b.txt", "/a/old.txt", "/gone.txt"}));
  // Every directory was listed once: never "." or "..", an ancestor, inode 1, or a second road to /a.
  EXPECT_EQ(fake_listed, (std::vector<uint32_t>{0, 10, 12}));
  // The path is extended on the way down and must be cut back on the way up, or later files would
  // get the wrong folder.
  EXPECT_STREQ(f.w.ctx.current_directory, "/");
  const file_entry *e = find_entry(f.w.found, "/a/in_a.txt");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->inode, 11u);
  EXPECT_EQ(e->size, 11u);

  // The filter applies to what is reported, not to where the walk goes: /a is not deleted, but the
  // deleted file inside it is still found.
  f.w.ctx.deleted_only = 1;
  EXPECT_EQ(f.walk(), (std::vector<std::string>{"/a/old.txt", "/gone.txt"}));
}

TEST(DirWalk, DepthLimitStopsTheBranch) {
  // 300 directories nested in each other, each with one file.
  fake_walk f;
  for (uint32_t level = 0; level < 300; level++) {
    // Directories use 0 and 1001 upwards, files 5000 upwards. Every inode is distinct, so the loop
    // guard can't be what ends this walk.
    const uint32_t self = level == 0 ? 0 : 1000 + level;
    f.tree[self] = {{"f", 5000 + level, false, false}, {"d", 1000 + level + 1, true, false}};
  }
  for (int round = 0; round < 2; round++) { // the walk state is back at depth 0 afterwards
    const auto paths = f.walk();
    // The root and 255 levels below it are listed, one file each. The file comes before the
    // subdirectory in each listing, so the deepest path is the last: 255 * 2 + 2 = 512 characters.
    EXPECT_EQ(paths.size(), 256u);
    EXPECT_EQ(fake_listed.size(), 256u);
    EXPECT_EQ(paths.back().size(), 255u * 2 + 2); // "/d" 255 times, then "/f"
  }
}

TEST(DirWalk, PathLengthBound) {
  fake_walk f;
  const std::string long_name(200, 'n');
  for (uint32_t level = 0; level < 10; level++) {
    const uint32_t self = level == 0 ? 0 : 100 + level;
    f.tree[self] = {{"f", 50 + level, false, false}, {long_name, 100 + level + 1, true, false}};
  }
  const auto paths = f.walk();
  // "/" + 5 × (200 + 1) gets to 1005 bytes; one more level would pass 1023.
  ASSERT_EQ(paths.size(), 6u);
  // The deepest file has five long names above it: 5 * 201 + 2 = 1007. A sixth would make the
  // directory path 1206. The branch ends there, but files found before it are kept.
  EXPECT_EQ(paths.back().size(), 5u * 201 + 2);
}

TEST(DirWalk, VerboseNamesEachDirectory) {
  fake_walk f;
  f.tree[0] = {{"a", 7, true, false}};
  f.tree[7] = {};
  f.w.ctx.verbose = 1;
  log_capture log;
  f.walk();
  EXPECT_TRUE(log.has("\ndir_partition inode=0\n"));
  EXPECT_TRUE(log.has("\ndir_partition inode=7\n"));
}

// A slash is added unless the folder already ends in one, and an empty folder counts as the root.
// The caller owns the result and releases it with eng_free().
TEST(DirPaths, JoinPath) {
  struct row {
    const char *dir, *name, *path;
  } rows[] = {{"/", "file", "/file"}, {"", "file", "/file"}, {"/a", "file", "/a/file"}, {"/a/b", "c d", "/a/b/c d"}};
  for (const row &r : rows) {
    char *p = join_path(r.dir, r.name);
    EXPECT_STREQ(p, r.path);
    eng_free(p);
  }
}

TEST(DirPaths, OutputFilesStayBelowTheirFolder) {
  const std::string base = scratch_dir("create_output");
  const std::string local = base + "/export";
  char *made = make_dirs((local + "/x/y").c_str());
  EXPECT_STREQ(made, (local + "/x/y").c_str());
  eng_free(made);
  EXPECT_TRUE(fsys::is_directory(local + "/x/y"));
  // The rows depend on their order: "/../../c.txt" creates a folder named "%2E%2E", which is what
  // the later file "/.." collides with. Names made only of dots are escaped, because as they stand
  // they would lead out of the export folder; the control character 0x01 becomes "%01".
  struct row {
    const char *name, *relative;
  } rows[] = {{"/a.txt", "a.txt"},
              {"/new/dir/b.txt", "new/dir/b.txt"},
              {"/../../c.txt", "%2E%2E/%2E%2E/c.txt"},
              {"/..", "%2E%2E~2"}, // a folder of that name is there now: the file gets a name of its own
              {"/.", "%2E"},
              {"/con\x01trol", "con%01trol"}};
  for (const row &r : rows) {
    char *path = nullptr;
    FILE *f = create_output_file(local.c_str(), r.name, &path);
    ASSERT_NE(f, nullptr) << r.name;
    std::fclose(f);
    EXPECT_EQ(std::string(path), local + "/" + r.relative);
    EXPECT_TRUE(fsys::is_regular_file(local + "/" + r.relative)) << r.name;
    eng_free(path);
  }
  // Nothing appeared beside the export folder.
  std::vector<std::string> beside;
  // A name that escaped the folder would have left something next to it, so the parent must still
  // hold a single entry.
  for (const auto &e : fsys::directory_iterator(base))
    beside.push_back(e.path().filename().string());
  EXPECT_EQ(beside, (std::vector<std::string>{"export"}));
}

TEST(DirOrder, CompareEntries) {
  // Entries live on the stack and borrow string literals as names, so they must not go through the
  // functions that free entries.
  auto entry = [](const char *name, bool dir) {
    file_entry e{};
    e.name = const_cast<char *>(name);
    e.mode = dir ? 0x4000 : 0x8000;
    return e;
  };
  // Directories come before files, so "z" as a directory precedes the file "a". "." and ".." lead
  // even over "!", whose code is lower than the dot's. Names compare as unsigned bytes: 0xC3 sorts
  // after "z" (0x7A), while as a signed char it would be negative and sort first.
  struct row {
    const char *a;
    bool a_dir;
    const char *b;
    bool b_dir;
    int sign;
  } rows[] = {
      {"z", true, "a", false, -1},     {".", true, "..", true, -1},  {"..", true, "a", true, -1},
      {".", true, "!", true, -1},      {"abc", false, "abd", false, -1}, {"ab", false, "abc", false, -1},
      {"\xC3\xA9", false, "z", false, 1}, {"same", false, "same", false, 0},
  };
  for (const row &r : rows) {
    file_entry a = entry(r.a, r.a_dir), b = entry(r.b, r.b_dir);
    const int c = compare_entries(&a, &b);
    EXPECT_EQ((c > 0) - (c < 0), r.sign) << r.a << " " << r.b;
    // Swapping the arguments must flip the sign, as a sort needs. Only signs are compared, so the
    // function is free to return any magnitude.
    const int back = compare_entries(&b, &a);
    EXPECT_EQ((back > 0) - (back < 0), -r.sign) << r.b << " " << r.a;
  }
}

TEST(DirOrder, SortIsAStableMergeSort) {
  // A fixed seed gives the same lists on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (size_t n : {0u, 1u, 2u, 3u, 17u, 1000u, 5000u}) {
    file_list list{nullptr, nullptr};
    std::vector<std::pair<std::string, uint32_t>> expected;
    for (size_t i = 0; i < n; i++) {
      file_entry *e = new_file_entry();
      // Five letters and four digits make only 20 names, so the longer lists are full of equal
      // entries, and those are what stability is about.
      const std::string name = std::string(1, (char)('a' + rng() % 5)) + std::to_string(rng() % 4);
      e->name = eng_strdup(name.c_str());
      e->mode = (rng() % 3 == 0) ? 0x4000 : 0x8000;
      e->inode = (uint32_t)i;
      file_list_append(&list, e);
    }
    std::vector<const file_entry *> ref;
    // The reference holds pointers in the original order. Comparing pointers rather than names
    // exposes two equal entries that changed places.
    for (const file_entry *e = list.head; e != nullptr; e = e->next)
      ref.push_back(e);
    std::stable_sort(ref.begin(), ref.end(), [](const file_entry *a, const file_entry *b) { return compare_entries(a, b) < 0; });
    sort_entries(&list);
    std::vector<const file_entry *> got;
    const file_entry *prev = nullptr;
    for (const file_entry *e = list.head; e != nullptr; e = e->next) {
      // Sorting relinks the entries, so the back links and the tail are checked as well as the
      // order.
      EXPECT_EQ(e->prev, prev);
      prev = e;
      got.push_back(e);
    }
    EXPECT_EQ(list.tail, prev);
    EXPECT_EQ(got, ref) << n;
    free_file_list(&list);
  }
}

// ---- choosing the lister ------------------------------------------------------------------------------

TEST(DirOpen, NtfsLikePartitions) {
  // Type 0x07 is shared by NTFS and exFAT, so a recognised exFAT is excluded while an unknown kind
  // passes. The hidden form 0x17 passes even when the kind says FAT32. The PC type counts only in
  // a PC table: under GPT the same 0x07 means nothing, and without a table the kind decides.
  struct row {
    const arch_ops *arch;
    uint32_t type;
    int kind;
    bool ntfs_like;
  } rows[] = {{&arch_none, 0, UP_NTFS, true},       {&arch_i386, 0x07, UP_UNKNOWN, true},
              {&arch_i386, 0x17, UP_FAT32, true},    {&arch_i386, 0x07, UP_EXFAT, false},
              {&arch_gpt, 0x07, UP_UNKNOWN, false},  {&arch_i386, 0x0C, UP_FAT32, false}};
  for (const row &r : rows) {
    partition *p = make_partition(r.kind, 0, 1 << 20, r.arch);
    p->part_type_i386 = r.type;
    EXPECT_EQ(is_ntfs_like(p), r.ntfs_like) << r.type << " " << r.kind;
    free_partition(p);
  }
}

TEST(DirOpen, ResultsAndMessages) {
  fat_image fat(UP_FAT16, 4096);
  // A short name is stored as eight characters and three, padded with spaces and without a dot;
  // the walk has to report it as "/HELLO.TXT".
  fat.put_root(flatten({{fat_short("HELLO   TXT", 0x20, 5, 3)}}));
  // The results differ by cause: 0 for a finished walk, -1 for a known file system that can't be
  // opened, -2 for one recognised but not built in, -3 for one with no support at all.
  struct row {
    const char *what;
    const arch_ops *arch;
    uint32_t i386, mac, sun;
    int kind;
    size_t disk_bytes;
    int result;
    const char *message;
  } rows[] = {
      {"FAT by its kind", &arch_none, 0, 0, 0, UP_FAT16, 0, 0, nullptr},
      {"FAT by the PC type", &arch_i386, 0x0E, 0, 0, UP_FAT16, 0, 0, nullptr},
      {"FAT in an Apple table", &arch_mac, 0, 13, 0, UP_FAT16, 0, 0, nullptr},
      {"Linux in a PC table", &arch_i386, 0x83, 0, 0, UP_UNKNOWN, 0, -2,
       "Support for this filesystem hasn't been enable during compilation.\n"},
      {"Linux in a Sun table", &arch_sun, 0, 0, 0x83, UP_UNKNOWN, 0, -2,
       "Support for this filesystem hasn't been enable during compilation.\n"},
      {"ext4 kind", &arch_gpt, 0, 0, 0, UP_EXT4, 0, -2,
       "Support for this filesystem hasn't been enable during compilation.\n"},
      {"unknown", &arch_none, 0, 0, 0, UP_UNKNOWN, 0, -3, "Support for this filesystem hasn't been implemented.\n"},
      {"HFS", &arch_none, 0, 0, 0, UP_HFS, 0, -3, "Support for this filesystem hasn't been implemented.\n"},
      {"FAT boot sector unreadable", &arch_none, 0, 0, 0, UP_FAT32, 100, -1,
       "Can't open filesystem. Filesystem seems damaged.\n"},
  };
  for (const row &r : rows) {
    std::vector<uint8_t> bytes = fat.bytes;
    // 100 bytes are less than one sector, so the boot sector can't be read in full although the
    // kind says FAT32.
    if (r.disk_bytes != 0)
      bytes.resize(r.disk_bytes);
    disk *d = mem_disk_open(bytes, "open-test");
    partition *p = make_partition(r.kind, 0, bytes.size(), r.arch);
    p->part_type_i386 = r.i386;
    p->part_type_mac = r.mac;
    p->part_type_sun = r.sun;
    walk_fixture w;
    log_capture log;
    EXPECT_EQ(open_and_walk(d, p, &w.ctx), r.result) << r.what;
    if (r.message != nullptr) {
      EXPECT_TRUE(log.has(r.message)) << r.what << "\n" << log.str();
    }
    if (r.result == 0) {
      // The opened file system leaves its lister in the context, which shows that the FAT code was
      // chosen and not merely that some walk succeeded.
      EXPECT_EQ(w.ctx.get_dir, fat_list_dir) << r.what;
      EXPECT_EQ(names_of(w.found), (std::vector<std::string>{"/HELLO.TXT"})) << r.what;
    } else {
      EXPECT_EQ(w.found.head, nullptr) << r.what;
    }
    free_partition(p);
    d->close(d);
  }
}

} // namespace
