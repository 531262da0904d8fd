// File systems made by the real mkfs tools on whole-disk images, read through autodetection and the
// "None" probe, and compared with what blkid -p says about the same image (kind, label, block size) and
// with the size the tool formatted. Then the shared fixture volumes against their manifests.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "disk/disk.h"
#include "fs_test_util.h"
#include "support/fixtures.h"

using namespace fstest;

namespace {

const std::string SBIN_PATH = "PATH=\"$PATH:/sbin:/usr/sbin\" ";

std::map<std::string, std::string> blkid_export(const std::string &img) {
  std::string out;
  std::map<std::string, std::string> m;
  if (run_command(SBIN_PATH + "blkid -p -o export '" + img + "' 2>/dev/null", &out) != 0)
    return m;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    std::string value;
    for (size_t i = eq + 1; i < line.size(); i++) { // the export form escapes blanks and other characters with a backslash
      if (line[i] == '\\' && i + 1 < line.size())
        i++;
      value += line[i];
    }
    m[line.substr(0, eq)] = value;
  }
  return m;
}

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

struct fs_case {
  const char *name;
  std::vector<std::string> tools; // programs the case needs
  uint64_t image_size;            // sparse file made before the tool runs; 0 = the tool writes the file
  const char *make;               // {img} = the image, {dir} = a folder with one small file
  const char *blkid_type;
  std::vector<int> kinds;         // our kinds that mean that type
  const char *label;
  const char *block_cmd;          // prints the block size in bytes; null = blkid's BLOCK_SIZE
};

std::ostream &operator<<(std::ostream &os, const fs_case &c) { return os << c.name; }

std::vector<fs_case> cases() {
  return {
      {"fat12", {"mkfs.vfat", "minfo"}, 0, "mkfs.vfat -C {img} 1440 -F 12 -n FLOPPY01", "vfat", {UP_FAT12}, "FLOPPY01",
       "minfo -i {img} :: | awk '/^cluster size:/{print $3*512}'"},
      {"fat16", {"mkfs.vfat", "minfo"}, 16 << 20, "mkfs.vfat -F 16 -s 4 -n WORK {img}", "vfat", {UP_FAT16}, "WORK",
       "minfo -i {img} :: | awk '/^cluster size:/{print $3*512}'"},
      {"fat32", {"mkfs.vfat", "minfo"}, 40 << 20, "mkfs.vfat -F 32 -s 1 -n PHOTOS {img}", "vfat", {UP_FAT32}, "PHOTOS",
       "minfo -i {img} :: | awk '/^cluster size:/{print $3*512}'"},
      {"exfat", {"mkfs.exfat", "dump.exfat"}, 8 << 20, "mkfs.exfat -c 16K -L USB_DISK {img}", "exfat", {UP_EXFAT},
       "USB_DISK", "dump.exfat {img} | awk -F: '/^Cluster size/{gsub(/[ \\t]/, \"\", $2); print $2}'"},
      {"ntfs", {"mkntfs", "ntfsinfo"}, 16 << 20, "mkntfs -F -Q -q -c 4096 -L Windows {img}", "ntfs", {UP_NTFS},
       "Windows", "ntfsinfo -m {img} | awk '/Cluster Size:/{print $3}'"},
      {"ext2", {"mkfs.ext2"}, 8 << 20, "mkfs.ext2 -q -F -L e2label {img}", "ext2", {UP_EXT2}, "e2label", nullptr},
      {"ext3", {"mkfs.ext3"}, 8 << 20, "mkfs.ext3 -q -F -b 2048 -L e3label {img}", "ext3", {UP_EXT3}, "e3label",
       nullptr},
      {"ext4", {"mkfs.ext4"}, 8 << 20, "mkfs.ext4 -q -F -b 4096 -L e4label {img}", "ext4", {UP_EXT4}, "e4label",
       nullptr},
      {"swap", {"mkswap", "getconf"}, 1 << 20, "mkswap -L swaplabel {img}", "swap", {UP_SWAP2}, "swaplabel",
       "getconf PAGESIZE"},
      {"xfs", {"mkfs.xfs", "xfs_db"}, 300 << 20, "mkfs.xfs -q -f -L xfslabel {img}", "xfs",
       {UP_XFS, UP_XFS2, UP_XFS3, UP_XFS4}, "xfslabel",
       "xfs_db -r -c 'sb 0' -c 'p blocksize' {img} | awk '{print $3}'"},
      {"btrfs", {"mkfs.btrfs"}, 128 << 20, "mkfs.btrfs -q -f -L btrlabel {img}", "btrfs", {UP_BTRFS}, "btrlabel",
       nullptr},
      {"iso-genisoimage", {"genisoimage"}, 0, "genisoimage -quiet -V GENISO -o {img} {dir}", "iso9660", {UP_ISO},
       "GENISO", nullptr},
      {"iso-xorriso", {"xorriso"}, 0, "xorriso -as mkisofs -quiet -V XORRISO -o {img} {dir}", "iso9660", {UP_ISO},
       "XORRISO", nullptr},
      {"jfs", {"mkfs.jfs"}, 32 << 20, "mkfs.jfs -q -L jfslabel {img}", "jfs", {UP_JFS}, "jfslabel", nullptr},
      {"reiserfs", {"mkfs.reiserfs"}, 40 << 20, "mkfs.reiserfs -q -f -l rfslabel {img}", "reiserfs",
       {UP_REISER35, UP_REISER36, UP_REISER3X}, "rfslabel", nullptr},
      {"cramfs", {"mkfs.cramfs"}, 0, "mkfs.cramfs -n cramlabel {dir} {img}", "cramfs", {UP_CRAMFS}, "cramlabel",
       "echo 0"},
      {"hfsplus", {"mkfs.hfsplus"}, 16 << 20, "mkfs.hfsplus -v hfslabel {img}", "hfsplus", {UP_HFSP, UP_HFSX}, "",
       "echo 4096"},
  };
}

// The size the recover routine of the place that recognised the volume gives it: the probe's steps in
// their order, without the backup places.
uint64_t recovered_size(disk *d) {
  partition *p = new_partition(&arch_none);
  std::vector<uint8_t> head(8192, 0);
  const int got = d->pread(d, head.data(), (unsigned)head.size(), 0);
  const size_t len = got > 0 ? (size_t)got : 0;
  std::vector<uint8_t> iso(1024, 0);
  const bool found =
      (len == head.size() && search_type_2(d, head.data(), len, p, 0) == 1) ||
      search_type_1(d, head.data(), len, p, 0) == 1 || search_type_0(d, head.data(), len, p, 0) == 1 ||
      search_type_8(d, p, 0) == 1 || search_type_16(d, p, 0) == 1 || search_type_64(d, p, 0, iso.data()) == 1 ||
      recover_ISO(d, iso.data(), iso.size(), p, 0) == 0 || search_type_128(d, p, 0) == 1 ||
      search_type_2048(d, p, 0) == 1;
  const uint64_t size = found ? p->part_size : 0;
  free_partition(p);
  return size;
}

class OracleFs : public ::testing::TestWithParam<fs_case> {};

} // namespace

TEST_P(OracleFs, AgreesWithBlkid) {
  const fs_case &c = GetParam();
  for (const std::string &tool : c.tools)
    if (!have_program(tool))
      GTEST_SKIP() << c.name << " skipped: " << tool
                   << " is not installed (Debian 12 packages no mkfs.hfsplus: hfsprogs left the archive)";
  if (!have_program("blkid"))
    GTEST_SKIP() << "blkid is not installed";
  const std::string dir = scratch_dir(std::string("oracle-fs-") + c.name);
  const std::string img = dir + "/volume.img";
  const std::string content = dir + "/content";
  std::filesystem::create_directories(content);
  std::ofstream(content + "/hello.txt") << "hello from the oracle test\n";
  if (c.image_size != 0) {
    std::ofstream(img, std::ios::binary).close();
    std::filesystem::resize_file(img, c.image_size);
  }
  std::string make = replace_all(replace_all(c.make, "{img}", "'" + img + "'"), "{dir}", "'" + content + "'");
  std::string out;
  const int rc = run_command(SBIN_PATH + make + " 2>&1", &out);
  if (rc != 0)
    GTEST_SKIP() << c.name << " skipped: `" << make << "` cannot run here (exit " << rc << "): " << out;
  const uint64_t file_size = std::filesystem::file_size(img);

  auto blk = blkid_export(img);
  ASSERT_EQ(blk["TYPE"], c.blkid_type) << "blkid does not see the expected file system";
  uint32_t block = 0;
  if (c.block_cmd == nullptr) {
    ASSERT_TRUE(blk.count("BLOCK_SIZE")) << "blkid gives no BLOCK_SIZE for " << c.name;
    block = (uint32_t)std::stoul(blk["BLOCK_SIZE"]);
  } else {
    std::string text;
    ASSERT_EQ(run_command(SBIN_PATH + replace_all(c.block_cmd, "{img}", "'" + img + "'"), &text), 0);
    block = (uint32_t)std::stoul(text);
  }

  disk *d = disk_open_path(img.c_str(), DISK_ACCESS_IMAGE);
  ASSERT_NE(d, nullptr);
  detect_table_type(d);
  EXPECT_EQ(d->arch, &arch_none) << "a file system at sector 0 keeps the None type";
  {
    none_read r(d);
    ASSERT_NE(r.part(), nullptr);
    const partition *p = r.part();
    EXPECT_NE(std::find(c.kinds.begin(), c.kinds.end(), p->upart_type), c.kinds.end())
        << "kind " << p->upart_type << " (" << (upart_type_name(p->upart_type) ? upart_type_name(p->upart_type) : "?")
        << ") for blkid TYPE " << blk["TYPE"];
    EXPECT_EQ(std::string(p->fsname), blk["LABEL"]);
    EXPECT_EQ(std::string(p->fsname), c.label);
    EXPECT_EQ(p->blocksize, block) << p->info;
    EXPECT_EQ(p->part_offset, 0u);
    EXPECT_EQ(p->part_size, file_size);
    EXPECT_EQ(p->sb_offset, 0u);
    EXPECT_NE(std::string(p->info), "");
  }
  // The extent the recognising recover routine reads from the file system itself.
  // The tools format the whole file, so that extent is the file's size.
  EXPECT_EQ(recovered_size(d), file_size);
  d->close(d);
}

INSTANTIATE_TEST_SUITE_P(Tools, OracleFs, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<fs_case> &info) {
                           std::string n = info.param.name;
                           for (char &ch : n)
                             if (!std::isalnum((unsigned char)ch))
                               ch = '_';
                           return n;
                         });

// ---- the shared fixture volumes -------------------------------------------------------------------

namespace {

int kind_of(const std::string &fs) {
  if (fs == "FAT12")
    return UP_FAT12;
  if (fs == "FAT16")
    return UP_FAT16;
  if (fs == "FAT32")
    return UP_FAT32;
  if (fs == "exFAT")
    return UP_EXFAT;
  if (fs == "NTFS")
    return UP_NTFS;
  return -1;
}

class FsFixtures : public ::testing::TestWithParam<const char *> {};

} // namespace

TEST_P(FsFixtures, RecognisedWithKindClusterSizeAndLabel) {
  const std::string name = GetParam();
  REQUIRE_FIXTURE(path, name);
  const Json::Value m = fixture_manifest_json(name);
  const Json::Value &part = m["partitions"][0];
  disk *d = disk_open_path(path.c_str(), DISK_ACCESS_IMAGE);
  ASSERT_NE(d, nullptr);
  detect_table_type(d);
  EXPECT_EQ(d->arch, &arch_none);
  EXPECT_EQ(d->detected_arch, &arch_none);
  {
    msg_buffer_reset();
    none_read r(d);
    ASSERT_NE(r.part(), nullptr);
    const partition *p = r.part();
    EXPECT_EQ(p->upart_type, kind_of(part["fs"].asString()));
    EXPECT_EQ(p->blocksize, part["cluster_size"].asUInt());
    EXPECT_EQ(std::string(p->fsname), part["label"].asString());
    EXPECT_EQ(p->part_offset, part["offset"].asUInt64());
    EXPECT_EQ(p->part_size, part["size"].asUInt64());
    EXPECT_EQ(std::string(p->info), std::string(part["fs"].asString()) + ", blocksize=" +
                                        std::to_string(part["cluster_size"].asUInt()));
    // The listing line names the kind and the label.
    const std::string text = buffer_text();
    EXPECT_TRUE(contains(text, part["fs"].asString())) << text;
    EXPECT_TRUE(contains(text, "[" + part["label"].asString() + "]")) << text;
  }
  d->close(d);
}

INSTANTIATE_TEST_SUITE_P(Shared, FsFixtures, ::testing::Values("fat12", "fat16", "fat32", "exfat", "ntfs"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

namespace {

// A fixture image seen through a disk whose first bytes read as zeros and whose end comes early: the
// damage is made in the read path, so the large images are neither copied nor loaded.
struct damage {
  int (*pread)(disk *, void *, unsigned, uint64_t);
  uint64_t wiped;
  uint64_t end;
};
damage g_damage;

int damaged_pread(disk *d, void *buffer, unsigned count, uint64_t offset) {
  if (offset >= g_damage.end)
    return 0;
  const unsigned n = offset + count > g_damage.end ? (unsigned)(g_damage.end - offset) : count;
  const int got = g_damage.pread(d, buffer, n, offset);
  if (got > 0 && offset < g_damage.wiped) {
    const uint64_t z = g_damage.wiped - offset < (uint64_t)got ? g_damage.wiped - offset : (uint64_t)got;
    std::memset(buffer, 0, (size_t)z);
  }
  return got;
}

disk *open_damaged(const std::string &path, uint64_t wiped, uint64_t end) {
  disk *d = disk_open_path(path.c_str(), DISK_ACCESS_IMAGE);
  if (d == nullptr)
    return nullptr;
  g_damage = {d->pread, wiped, end < d->disk_size ? end : d->disk_size};
  d->pread = damaged_pread;
  d->disk_size = g_damage.end;
  return d;
}

} // namespace

TEST(FsFixturesDamaged, BackupsAndTruncation) {
  // The fixture volumes with their first sector wiped, or cut short: the backups carry FAT32, exFAT and
  // NTFS; FAT16 has no backup; a cut volume is still one whole-disk partition.
  const struct {
    const char *name;
    int kind_wiped;
    const char *info_wiped;
    int kind;
    const char *cut_message; // what the refresh says of a volume cut at 20 MiB
  } rows[] = {
      {"fat32", UP_FAT32, "FAT32 found using backup sector, blocksize=1024", UP_FAT32,
       "Error: size boot_sector 196608 > partition 40960\n"},
      {"ntfs", UP_NTFS, "NTFS found using backup sector, blocksize=4096", UP_NTFS,
       "Error: size boot_sector 196608 > partition 40960\n"},
      {"exfat", UP_EXFAT, "exFAT found using backup sector, blocksize=4096", UP_EXFAT, nullptr},
      {"fat16", UP_UNKNOWN, "", UP_FAT16, "Error: size boot_sector 65536 > partition 40960\n"},
  };
  for (const auto &r : rows) {
    std::string why;
    const std::string path = fixture_image(r.name, &why);
    if (path.empty())
      GTEST_SKIP() << "fixture " << r.name << " skipped: " << why;
    {
      disk *d = open_damaged(path, 512, UINT64_MAX);
      ASSERT_NE(d, nullptr);
      {
        none_read nr(d);
        ASSERT_NE(nr.part(), nullptr);
        EXPECT_EQ(nr.part()->upart_type, r.kind_wiped) << r.name;
        EXPECT_STREQ(nr.part()->info, r.info_wiped) << r.name;
        EXPECT_EQ(nr.part()->part_offset, 0u);
      }
      d->close(d);
    }
    for (uint64_t cut : {(uint64_t)100, (uint64_t)4096, (uint64_t)70000, (uint64_t)(20 << 20)}) {
      disk *d = open_damaged(path, 0, cut);
      ASSERT_NE(d, nullptr);
      {
        msg_buffer_reset();
        none_read nr(d);
        ASSERT_NE(nr.part(), nullptr) << r.name << " cut at " << cut;
        EXPECT_EQ(nr.part()->part_size, cut);
        // A volume that announces more than the disk holds is found, and the refresh's size check names it.
        if (cut == (20 << 20)) {
          EXPECT_EQ(nr.part()->upart_type, r.kind) << r.name;
          if (r.cut_message != nullptr) {
            EXPECT_TRUE(contains(buffer_text(), r.cut_message)) << r.name << ": " << buffer_text();
          }
        }
      }
      d->close(d);
    }
  }
}
