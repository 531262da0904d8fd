// Volumes made by mtools: a directory of thousands of long names, compared with fls's listing.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "disk/disk.h"
#include "fs/fat.h"
#include "fs_test_util.h"
#include "support/fixtures.h"

namespace {

// Different first characters keep mtools' search for a free short name short.
std::string file_name(int i) {
  char number[16];
  std::snprintf(number, sizeof(number), "%04d", i);
  return std::string(number) + " a fairly long file name, in the big directory test.txt";
}

TEST(FatMtools, DirectoryOfThousandsOfLongNames) {
  if (!have_program("mformat") || !have_program("mcopy") || !have_program("mdel"))
    GTEST_SKIP() << "mtools not installed";
  setenv("MTOOLS_SKIP_CHECK", "1", 1);
  const std::string dir = scratch_dir("mtools_big");
  const std::string image = dir + "/big.img";
  const std::string src = dir + "/big";
  constexpr int files = 3000;
  std::filesystem::create_directories(src);
  for (int i = 0; i < files; i++) {
    std::ofstream out(src + "/" + file_name(i), std::ios::binary);
    out << "content of file " << i << "\n" << std::string(i % 700, (char)('a' + i % 26));
  }
  std::string log;
  ASSERT_EQ(run_command("truncate -s 300M '" + image + "' && mformat -i '" + image + "' -F -c 8 :: 2>&1", &log), 0) << log;
  ASSERT_EQ(run_command("mcopy -i '" + image + "' -s '" + src + "' :: 2>&1", &log), 0) << log;
  const std::set<int> removed = {7, 1500, 2999};
  for (int i : removed)
    ASSERT_EQ(run_command("mdel -i '" + image + "' '::/big/" + file_name(i) + "' 2>&1", &log), 0) << log;

  disk *d = open_cached(disk_open_path(image.c_str(), DISK_ACCESS_IMAGE), 0);
  ASSERT_NE(d, nullptr);
  partition *p = make_partition(UP_FAT32, 0, d->disk_size);
  walk_fixture w;
  filesystem_stage(d, p, &w.ctx);

  std::set<std::string> live, dead;
  for (const file_entry *e = w.found.head; e != nullptr; e = e->next)
    (e->entry_status & FILE_STATUS_DELETED ? dead : live).insert(e->name);
  EXPECT_EQ(live.size(), (size_t)files - removed.size());
  for (int i : removed) {
    EXPECT_EQ(live.count("/big/" + file_name(i)), 0u);
    EXPECT_EQ(dead.count("/big/" + file_name(i)), 1u) << i;
  }
  // The directory spans far more than 30 clusters: the files at its end are there too.
  EXPECT_EQ(live.count("/big/" + file_name(2998)), 1u);

  // Copies of files from the start, the middle and the end of the directory, deleted ones included.
  const std::string out = dir + "/out";
  w.ctx.local_dir = out.c_str();
  for (int i : {0, 7, 1499, 1500, 2998, 2999}) {
    const file_entry *e = find_entry(w.found, "/big/" + file_name(i));
    ASSERT_NE(e, nullptr) << i;
    ASSERT_EQ(w.ctx.copy_file(d, p, &w.ctx, e), 0);
    EXPECT_EQ(read_file_bytes(out + "/" + file_name(i)), read_file_bytes(src + "/" + file_name(i))) << i;
  }

  // The same listing as fls gives.
  if (have_program("fls")) {
    std::string text;
    ASSERT_EQ(run_command("fls -r -p '" + image + "'", &text), 0);
    std::set<std::string> fls_live, fls_dead;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("r/r ", 0) != 0)
        continue;
      const std::string path = "/" + line.substr(line.find('\t') + 1);
      (line.find(" * ") != std::string::npos ? fls_dead : fls_live).insert(path);
    }
    EXPECT_EQ(live, fls_live);
    EXPECT_EQ(dead, fls_dead);
  }
  free_partition(p);
  d->close(d);
}

} // namespace
