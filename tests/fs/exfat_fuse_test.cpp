// exFAT volumes written and thinned by the exFAT FUSE driver on a loop device, as a camera card is by
// a desktop system: a deleted folder of many clusters comes back whole.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "disk/disk.h"
#include "fs/dir.h"
#include "fs_test_util.h"
#include "partition/partition.h"
#include "support/fixtures.h"

namespace {

// Why the FUSE driver cannot be used here ("" when it can).
std::string fuse_missing() {
  if (::geteuid() != 0)
    return "not root (losetup and mount need it)";
  for (const char *tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup", "umount"})
    if (!have_program(tool))
      return std::string(tool) + " is not installed";
  if (!std::filesystem::exists("/dev/fuse") || !std::filesystem::exists("/dev/loop-control"))
    return "no /dev/fuse or /dev/loop-control";
  return "";
}

} // namespace

// A folder of 40 photos with long names on 512-byte clusters (about fifteen clusters of entries),
// deleted with rm -r through the driver, which clears the folder's chain and frees its clusters:
// every photo is listed under its folder with its size and copied byte-exact.
TEST(ExfatFuse, DeletedFolderOfSeveralClustersComesBackWhole) {
  if (const std::string why = fuse_missing(); !why.empty())
    GTEST_SKIP() << why;
  const std::string dir = scratch_dir("exfat_fuse_deleted_folder");
  const std::string src = dir + "/photo folder";
  std::filesystem::create_directories(src);
  std::map<std::string, std::vector<uint8_t>> expected; // path on the volume -> bytes
  for (int i = 0; i < 40; i++) {
    const std::string name = "holiday photo " + std::to_string(1000 + i) + " taken at the seaside.jpg";
    std::vector<uint8_t> bytes(1500 + 211 * i);
    for (size_t k = 0; k < bytes.size(); k++)
      bytes[k] = (uint8_t)(i * 7 + k * 13);
    std::ofstream(src + "/" + name, std::ios::binary).write((const char *)bytes.data(), (std::streamsize)bytes.size());
    expected["/photo folder/" + name] = bytes;
  }
  const std::string image = dir + "/card.img", mnt = dir + "/mnt";
  std::filesystem::remove(image);
  std::filesystem::create_directories(mnt);
  std::string log, loop;
  ASSERT_EQ(run_command("truncate -s 32M '" + image + "' && mkfs.exfat -c 512 -L CARD '" + image + "' 2>&1", &log), 0) << log;
  ASSERT_EQ(run_command("losetup -f --show '" + image + "'", &loop), 0) << loop;
  while (!loop.empty() && loop.back() == '\n')
    loop.pop_back();
  const int mounted = run_command("mount.exfat-fuse '" + loop + "' '" + mnt + "' 2>&1", &log);
  if (mounted == 0) {
    run_command("cp -r '" + src + "' '" + mnt + "/' && sync && rm -r '" + mnt + "/photo folder' 2>&1", &log);
    run_command("umount '" + mnt + "' 2>&1", &log);
  }
  std::string ignored;
  run_command("losetup -d '" + loop + "'", &ignored);
  if (mounted != 0)
    GTEST_SKIP() << "the FUSE driver cannot mount here: " << log;

  disk *d = open_cached(disk_open_path(image.c_str(), DISK_ACCESS_IMAGE), 0);
  ASSERT_NE(d, nullptr);
  partition *p = make_partition(UP_EXFAT, 0, d->disk_size);
  walk_fixture w;
  filesystem_stage(d, p, &w.ctx);
  std::map<std::string, const file_entry *> found;
  for (const file_entry *e = w.found.head; e != nullptr; e = e->next)
    if (expected.count(e->name) != 0) {
      EXPECT_TRUE(e->entry_status & FILE_STATUS_DELETED) << e->name;
      found[e->name] = e;
    }
  EXPECT_EQ(found.size(), expected.size());
  const std::string out = dir + "/out";
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  w.ctx.local_dir = out.c_str();
  for (const auto &[path, e] : found) {
    EXPECT_EQ(e->size, expected[path].size()) << path;
    ASSERT_EQ(w.ctx.copy_file(d, p, &w.ctx, e), 0) << path;
    EXPECT_EQ(read_file_bytes(out + path.substr(path.rfind('/'))), expected[path]) << path;
  }
  free_partition(p);
  d->close(d);
}
