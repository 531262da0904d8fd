// Volumes made by mtools: a directory of thousands of long names, compared with fls's listing.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "disk/byte_order.h"
#include "disk/disk.h"
#include "fs/fat.h"
#include "fs_test_util.h"
#include "partition/fs_recognise.h"
#include "support/log_capture.h"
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

std::string photo_name(int i) {
  char number[16];
  std::snprintf(number, sizeof(number), "%02d", i);
  return "IMG_" + std::string(number) + " holiday photo with a long name.jpg";
}

// Writes the FAT entry of cluster into every FAT of a FAT16 or FAT32 image file.
void patch_fat(const std::string &image, int kind, uint32_t cluster, uint32_t value) {
  std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
  uint8_t boot[512];
  f.read(reinterpret_cast<char *>(boot), sizeof(boot));
  const uint64_t bps = read_le16(boot, 11), reserved = read_le16(boot, 14);
  const uint64_t spf = read_le16(boot, 22) != 0 ? read_le16(boot, 22) : read_le32(boot, 36);
  const unsigned width = kind == UP_FAT32 ? 4 : 2;
  for (unsigned fat = 0; fat < boot[16]; fat++) {
    uint8_t bytes[4];
    write_le32(bytes, 0, value);
    f.seekp((std::streamoff)((reserved + fat * spf) * bps + (uint64_t)cluster * width));
    f.write(reinterpret_cast<const char *>(bytes), width);
  }
}

// A folder of 40 photos and a subfolder, deleted with mdeltree: the folder spans a dozen 512-byte
// clusters that lie after its files' data, and its chain is gone. Every file comes back with its
// path, size and bytes. When a live file has taken the folder's second cluster, the listing stops
// there: only the files of its first cluster come back, and nothing else.
TEST(FatMtools, DeletedFolderOfSeveralClusters) {
  if (!have_program("mformat") || !have_program("mcopy") || !have_program("mdeltree"))
    GTEST_SKIP() << "mtools not installed";
  setenv("MTOOLS_SKIP_CHECK", "1", 1);
  const std::string dir = scratch_dir("mtools_deleted_folder");
  const std::string src = dir + "/tree";
  std::filesystem::create_directories(src + "/photo folder/raw files");
  std::map<std::string, std::string> expected; // path on the volume -> source file
  for (int i = 0; i < 40; i++) {
    const std::string name = photo_name(i);
    std::ofstream out(src + "/photo folder/" + name, std::ios::binary);
    for (int k = 0; k < 1000 + 97 * i; k++)
      out.put((char)(i * 7 + k * 13));
    expected["/photo folder/" + name] = src + "/photo folder/" + name;
  }
  for (int i = 0; i < 3; i++) {
    const std::string name = "raw " + std::to_string(i) + ".dng";
    std::ofstream(src + "/photo folder/raw files/" + name, std::ios::binary) << std::string(700 + i, (char)('a' + i));
    expected["/photo folder/raw files/" + name] = src + "/photo folder/raw files/" + name;
  }
  struct {
    int kind;
    const char *format;
    bool reuse_second_cluster;
  } cases[] = {
      {UP_FAT16, "truncate -s 32M '%s' && mformat -i '%s' -c 1 ::", false},
      {UP_FAT32, "truncate -s 64M '%s' && mformat -i '%s' -F -c 1 ::", false},
      {UP_FAT32, "truncate -s 64M '%s' && mformat -i '%s' -F -c 1 ::", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.kind == UP_FAT16 ? "FAT16" : "FAT32") + (c.reuse_second_cluster ? ", reused" : ""));
    const std::string image = dir + "/deleted.img";
    std::filesystem::remove(image);
    char format[512];
    std::snprintf(format, sizeof(format), c.format, image.c_str(), image.c_str());
    std::string log;
    ASSERT_EQ(run_command(std::string(format) + " 2>&1", &log), 0) << log;
    ASSERT_EQ(run_command("mcopy -i '" + image + "' -s '" + src + "/photo folder' :: 2>&1", &log), 0) << log;

    // The folder's clusters while it is live.
    std::vector<uint32_t> chain;
    {
      disk *d = disk_open_path(image.c_str(), DISK_ACCESS_IMAGE);
      ASSERT_NE(d, nullptr);
      partition *p = make_partition(c.kind, 0, d->disk_size);
      walk_fixture w;
      ASSERT_EQ(fat_open(d, p, &w.ctx), 0);
      file_list root{nullptr, nullptr};
      w.ctx.get_dir(d, p, &w.ctx, 0, &root);
      const file_entry *folder = find_entry(root, "photo folder");
      ASSERT_NE(folder, nullptr);
      fat_volume *v = static_cast<fat_volume *>(w.ctx.private_data);
      for (uint32_t n = folder->inode; fat_cluster_in_range(v, n) && chain.size() < 100; n = get_next_cluster(d, p, v, n))
        chain.push_back(n);
      free_file_list(&root);
      free_partition(p);
      d->close(d);
    }
    ASSERT_GE(chain.size(), 8u);
    ASSERT_GT(chain[1], chain[0] + 1) << "the folder's later clusters follow its files' data";

    ASSERT_EQ(run_command("mdeltree -i '" + image + "' '::/photo folder' 2>&1", &log), 0) << log;
    if (c.reuse_second_cluster)
      patch_fat(image, c.kind, chain[1], 0x0FFFFFFF);

    disk *d = open_cached(disk_open_path(image.c_str(), DISK_ACCESS_IMAGE), 0);
    ASSERT_NE(d, nullptr);
    partition *p = make_partition(c.kind, 0, d->disk_size);
    walk_fixture w;
    filesystem_stage(d, p, &w.ctx);
    std::map<std::string, const file_entry *> found;
    for (const file_entry *e = w.found.head; e != nullptr; e = e->next) {
      EXPECT_TRUE(e->entry_status & FILE_STATUS_DELETED) << e->name;
      EXPECT_EQ(expected.count(e->name), 1u) << "not a file of the folder: " << e->name;
      found[e->name] = e;
    }
    if (c.reuse_second_cluster) {
      // The first cluster holds "." and ".." and the first two photos' entries (5 entries each).
      EXPECT_GE(found.size(), 1u);
      EXPECT_LE(found.size(), 3u);
    } else {
      EXPECT_EQ(found.size(), expected.size());
    }
    const std::string out = dir + "/out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    w.ctx.local_dir = out.c_str();
    for (const auto &[path, e] : found) {
      const std::vector<uint8_t> want = read_file_bytes(expected[path]);
      EXPECT_EQ(e->size, want.size()) << path;
      ASSERT_EQ(w.ctx.copy_file(d, p, &w.ctx, e), 0);
      EXPECT_EQ(read_file_bytes(out + path.substr(path.rfind('/'))), want) << path;
    }
    free_partition(p);
    d->close(d);
  }
}

// Volumes whose sectors are larger than the 512 bytes an image file is taken to have (a 4K-native
// disk imaged to a file): recognised and read with their own sector size, and a log line names both.
// On a block device the device's sector size still rules and the volume is refused.
TEST(FatMtools, VolumeSectorSizeOfAnImageFile) {
  if (!have_program("mkfs.vfat") || !have_program("mcopy") || !have_program("mdel"))
    GTEST_SKIP() << "dosfstools or mtools not installed";
  setenv("MTOOLS_SKIP_CHECK", "1", 1);
  const std::string dir = scratch_dir("mtools_sector_size");
  const std::string keep = dir + "/kept file.bin", gone = dir + "/deleted file.bin";
  {
    std::ofstream a(keep, std::ios::binary), b(gone, std::ios::binary);
    for (int k = 0; k < 30000; k++) {
      a.put((char)(k * 31 + k / 253));
      b.put((char)(k * 17 + 5));
    }
  }
  struct {
    int kind;
    unsigned sector;
    const char *size;
    const char *fat_bits;
  } cases[] = {
      {UP_FAT12, 1024, "4M", "12"},
      {UP_FAT16, 4096, "64M", "16"},
      {UP_FAT32, 4096, "300M", "32"},
      {UP_FAT16, 2048, "64M", "16"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("FAT" + std::string(c.fat_bits) + ", " + std::to_string(c.sector) + "-byte sectors");
    const std::string image = dir + "/volume.img";
    std::filesystem::remove(image);
    std::string log;
    ASSERT_EQ(run_command("truncate -s " + std::string(c.size) + " '" + image + "' && mkfs.vfat -S " +
                              std::to_string(c.sector) + " -F " + c.fat_bits + " '" + image + "' 2>&1 && mmd -i '" +
                              image + "' ::/photos && mcopy -i '" + image + "' '" + keep + "' '" + gone +
                              "' ::/photos 2>&1 && mdel -i '" + image + "' '::/photos/deleted file.bin' 2>&1",
                          &log),
              0)
        << log;
    disk *d = open_cached(disk_open_path(image.c_str(), DISK_ACCESS_IMAGE), 0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->sector_size, 512u);
    partition *p = make_partition(UP_UNKNOWN, 0, d->disk_size);
    {
      log_capture lines;
      ASSERT_EQ(test_FAT(d, p, 0), 0);
      EXPECT_EQ(p->upart_type, c.kind);
      EXPECT_TRUE(lines.has("check_FAT: the volume has " + std::to_string(c.sector) +
                            "-byte sectors, the image 512-byte ones; the volume is read with " +
                            std::to_string(c.sector) + "-byte sectors\n"));
      EXPECT_FALSE(lines.has("FAT differs"));
    }
    walk_fixture w;
    filesystem_stage(d, p, &w.ctx);
    const file_entry *live = find_entry(w.found, "/photos/kept file.bin");
    const file_entry *dead = find_entry(w.found, "/photos/deleted file.bin");
    ASSERT_NE(live, nullptr);
    ASSERT_NE(dead, nullptr);
    EXPECT_TRUE(dead->entry_status & FILE_STATUS_DELETED);
    const std::string out = dir + "/out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    w.ctx.local_dir = out.c_str();
    for (const file_entry *e : {live, dead}) {
      ASSERT_EQ(w.ctx.copy_file(d, p, &w.ctx, e), 0);
      const std::string name = std::string(e->name).substr(std::string(e->name).rfind('/'));
      EXPECT_EQ(read_file_bytes(out + name), read_file_bytes(dir + name)) << name;
    }
    // The same bytes on a device that reports 512-byte sectors: refused as before.
    d->sector_size_from_device = 1;
    partition *q = make_partition(UP_UNKNOWN, 0, d->disk_size);
    {
      log_capture lines;
      EXPECT_NE(test_FAT(d, q, 0), 0);
      EXPECT_TRUE(lines.has("check_FAT: number of bytes per sector mismatches " + std::to_string(c.sector) +
                            " (FAT) != 512 (HD)\n"));
    }
    free_partition(q);
    free_partition(p);
    d->close(d);
  }
}

} // namespace
