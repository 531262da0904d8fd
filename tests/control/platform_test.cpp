// The control layer's system calls, on this system's side of the pair.
#include <sys/stat.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "control/platform.h"
#include "support/fixtures.h"

namespace {

// Exercises the file-system wrappers against real files and folders, then the time, path and
// argument helpers. Tests that touch files work in a scratch folder of their own name, so they
// share no files and can run in any order. Two error styles are checked: calls such as path_status
// and make_folder return the errno value itself, while rename_no_replace and file_set_times return
// -1.
TEST(Platform, FolderEntriesAreSortedWithoutDotsAndKeepUtf8Names) {
  const std::string dir = scratch_dir("platform_entries");
  for (const char *name : {"b.txt", "照片", "a.txt", ".hidden"})
    write_file_bytes(dir + "/" + name, {1});
  // The order is by byte value: '.' (0x2E) sorts before 'a' (0x61), and the UTF-8 name starts with
  // 0xE7, so it comes last.
  EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{".hidden", "a.txt", "b.txt", "照片"}));
  EXPECT_TRUE(folder_entries(dir + "/missing").empty());
}

TEST(Platform, PathStatusTellsKindSizeAndError) {
  const std::string dir = scratch_dir("platform_status");
  write_file_bytes(dir + "/three", {1, 2, 3});
  struct row {
    std::string path;
    int err;
    path_kind kind;
    uint64_t size;
  };
  // The last two rows differ in cause: a name absent from a folder gives ENOENT, a path that goes
  // through a regular file gives ENOTDIR. Their kind and size are fillers, since failed rows skip
  // those checks.
  const row rows[] = {
      {dir + "/three", 0, path_kind::file, 3},
      {dir, 0, path_kind::folder, 0},
      {"/dev/null", 0, path_kind::char_device, 0},
      {dir + "/missing", ENOENT, path_kind::other, 0},
      {dir + "/three/below", ENOTDIR, path_kind::other, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.path);
    path_info info;
    ASSERT_EQ(path_status(r.path, &info), r.err);
    if (r.err == 0) {
      EXPECT_EQ(info.kind, r.kind);
      EXPECT_EQ(info.size, r.size);
    }
  }
  EXPECT_TRUE(path_exists(dir + "/three"));
  EXPECT_FALSE(is_folder(dir + "/three"));
  EXPECT_TRUE(is_folder(dir));
}

TEST(Platform, ProbeReadableOpensAndReadsTheFirstByte) {
  const std::string dir = scratch_dir("platform_probe");
  write_file_bytes(dir + "/one", {7});
  write_file_bytes(dir + "/empty", {});
  uint64_t size = 1;
  // Starts at -1 so that the zero expected below must have been written by the call.
  int read_error = -1;
  EXPECT_EQ(probe_readable(dir + "/one", false, &size, &read_error), 0);
  EXPECT_EQ(read_error, 0);
  size = 0;
  // An empty file has no first byte to read, yet it counts as readable.
  EXPECT_EQ(probe_readable(dir + "/empty", false, &size, &read_error), 0);
  EXPECT_EQ(read_error, 0);
  EXPECT_EQ(probe_readable(dir + "/missing", false, &size, &read_error), ENOENT);
}

TEST(Platform, FoldersAreMadeOnceAndRemovedOnlyWhenEmpty) {
  const std::string dir = scratch_dir("platform_folders");
  const std::string sub = dir + "/新建";
  EXPECT_EQ(make_folder(sub), 0);
  EXPECT_EQ(make_folder(sub), EEXIST);
  EXPECT_EQ(make_folder(dir + "/missing/deeper"), ENOENT);
  EXPECT_EQ(folder_writable(sub), 0);
  write_file_bytes(sub + "/f", {1});
  // Only failure is required, as POSIX allows more than one error code for a folder that is not
  // empty.
  EXPECT_NE(remove_folder(sub), 0);
  EXPECT_EQ(remove_file(sub + "/f"), 0);
  EXPECT_EQ(remove_file(sub + "/f"), ENOENT);
  EXPECT_EQ(remove_folder(sub), 0);
  EXPECT_NE(folder_writable(sub), 0);
}

TEST(Platform, RenameNeverReplacesATakenName) {
  const std::string dir = scratch_dir("platform_rename");
  write_file_bytes(dir + "/from", {1});
  write_file_bytes(dir + "/taken", {2});
  // Successful calls need not reset errno, so a leftover EEXIST could satisfy the check below.
  errno = 0;
  EXPECT_EQ(rename_no_replace(dir + "/from", dir + "/taken"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_file_bytes(dir + "/taken"), std::vector<uint8_t>{2});
  EXPECT_EQ(rename_no_replace(dir + "/from", dir + "/free"), 0);
  EXPECT_EQ(read_file_bytes(dir + "/free"), std::vector<uint8_t>{1});
  EXPECT_FALSE(path_exists(dir + "/from"));
}

TEST(Platform, FileTimesAreSetToTheSecond) {
  const std::string dir = scratch_dir("platform_times");
  write_file_bytes(dir + "/f", {1});
  // The modification time comes first, the access time second; values a day apart would expose a
  // swap.
  ASSERT_EQ(file_set_times(dir + "/f", 1262304000, 1262390400), 0); // 2010-01-01, 2010-01-02 UTC
  struct stat st;
  ASSERT_EQ(::stat((dir + "/f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1262304000);
  EXPECT_EQ(st.st_atime, 1262390400);
  EXPECT_EQ(file_set_times(dir + "/missing", 1, 1), -1);
}

TEST(Platform, TimeHelpersAndUtf8Files) {
  std::tm tm{};
  // One 365-day year and one hour after the epoch is 1971-01-01 01:00, hence year 71 (counted from
  // 1900), day 0, hour 1.
  ASSERT_TRUE(utc_time(86400 * 365 + 3600, &tm));
  EXPECT_EQ(tm.tm_year, 71);
  EXPECT_EQ(tm.tm_yday, 0);
  EXPECT_EQ(tm.tm_hour, 1);
  ASSERT_TRUE(local_time(0, &tm));
  // West of UTC, time 0 still falls on 31 December 1969.
  EXPECT_GE(tm.tm_year, 69);

  const std::string path = scratch_dir("platform_utf8") + "/报告 1.txt";
  std::FILE *f = os_fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("ok", f);
  std::fclose(f);
  EXPECT_EQ(read_file_bytes(path), (std::vector<uint8_t>{'o', 'k'}));
  EXPECT_EQ(utf8_of(os_path(path)), path);
  EXPECT_EQ(os_fopen(path + "/below", "rb"), nullptr);
}

TEST(Platform, ProgramDirectoryAndArguments) {
  const std::string dir = program_directory();
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(is_folder(dir));
  char a0[] = "prog", a1[] = "照片.img";
  char *argv[] = {a0, a1, nullptr};
  EXPECT_EQ(program_arguments(2, argv), (std::vector<std::string>{"prog", "照片.img"}));
}

} // namespace
