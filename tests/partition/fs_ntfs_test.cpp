// NTFS recognition: boot-sector test, the label of MFT record 3, recover and its backup form.
#include <functional>

#include <gtest/gtest.h>

#include "fs_test_util.h"

using namespace fstest;

namespace {

constexpr uint64_t SECTORS = 8191; // a 4 MiB volume: the backup boot sector is sector 8191

// Offset of MFT record 3 in an ntfs_image with the default layout.
constexpr size_t RECORD3 = 4 * 8 * 512 + 3 * 1024;

} // namespace

// Each row breaks one condition and must be refused silently. Fields that a FAT volume fills in,
// such as the FAT count and root entries, must be zero on NTFS, which keeps the two apart.
TEST(TestNtfs, RejectsWhatIsNotAnNtfsBootSector) {
  const struct {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> change;
  } rows[] = {
      {"no end mark", [](std::vector<uint8_t> &b) { b[510] = 0; }},
      {"reserved sectors", [](std::vector<uint8_t> &b) { b[14] = 1; }},
      {"FAT count", [](std::vector<uint8_t> &b) { b[16] = 2; }},
      {"root entries", [](std::vector<uint8_t> &b) { b[18] = 1; }},
      {"small sector count", [](std::vector<uint8_t> &b) { b[19] = 1; }},
      {"FAT length", [](std::vector<uint8_t> &b) { b[22] = 1; }},
      {"large sector count", [](std::vector<uint8_t> &b) { b[35] = 1; }},
      {"OEM name", [](std::vector<uint8_t> &b) { b[3] = 'M'; }},
      {"no sectors", [](std::vector<uint8_t> &b) { write_le64(b.data(), 40, 0); }},
      {"3 sectors per cluster", [](std::vector<uint8_t> &b) { b[13] = 3; }},
      {"0 sectors per cluster", [](std::vector<uint8_t> &b) { b[13] = 0; }},
      {"zeroed", [](std::vector<uint8_t> &b) { std::fill(b.begin(), b.end(), 0); }},
  };
  disk_owner d(std::vector<uint8_t>(4096, 0));
  for (const auto &r : rows) {
    std::vector<uint8_t> bs = ntfs_boot_sector(SECTORS);
    part_owner p;
    // The untouched sector is accepted first, which shows that the refusal below is due to the
    // change alone.
    EXPECT_EQ(test_NTFS(d, bs.data(), bs.size(), p, 0), 0) << r.what;
    r.change(bs);
    // A fresh partition is needed because the accepted call has already set a type on p; q must
    // still be unknown after the refusal.
    part_owner q;
    msg_buffer_reset();
    EXPECT_EQ(test_NTFS(d, bs.data(), bs.size(), q, 0), 1) << r.what;
    EXPECT_EQ(q->upart_type, UP_UNKNOWN) << r.what;
    EXPECT_EQ(buffer_text(), "") << r.what;
  }
  std::vector<uint8_t> bs = ntfs_boot_sector(SECTORS);
  // The partition is null, so the length has to be refused before the partition is touched.
  EXPECT_EQ(test_NTFS(d, bs.data(), 511, nullptr, 0), 1); // too short to hold a boot sector
}

TEST(TestNtfs, WarningsAndSizeCheck) {
  disk_owner d(std::vector<uint8_t>(4096, 0));
  {
    std::vector<uint8_t> bs = ntfs_boot_sector(SECTORS);
    // Heads, sectors per track and sector size all disagree with the disk, yet the volume is still
    // accepted as NTFS.
    write_le16(bs.data(), 26, 255);
    write_le16(bs.data(), 24, 63);
    write_le16(bs.data(), 11, 4096);
    part_owner p;
    fs_log_capture log;
    msg_buffer_reset();
    EXPECT_EQ(test_NTFS(d, bs.data(), bs.size(), p, 0), 0);
    EXPECT_EQ(p->upart_type, UP_NTFS);
    const std::string m = buffer_text();
    EXPECT_TRUE(contains(m, "Warning: number of heads/cylinder mismatches 255 (NTFS) != 1 (HD)\n"));
    EXPECT_TRUE(contains(m, "Warning: number of sectors per track mismatches 63 (NTFS) != 1 (HD)\n"));
    EXPECT_TRUE(contains(m, "Warning: number of bytes per sector mismatches 4096 (NTFS) != 512 (HD)\n"));
    EXPECT_TRUE(contains(log.str(), "heads/cylinder 255 (NTFS) != 1 (HD)\n"));
    EXPECT_TRUE(contains(log.str(), "sect/track 63 (NTFS) != 1 (HD)\n"));
  }
  {
    std::vector<uint8_t> bs = ntfs_boot_sector(SECTORS);
    part_owner p(0, SECTORS * 512); // one sector short of the volume with its backup sector
    msg_buffer_reset();
    EXPECT_EQ(test_NTFS(d, bs.data(), bs.size(), p, 0), 1);
    EXPECT_TRUE(contains(buffer_text(), "Error: size boot_sector 8192 > partition 8191\n")) << buffer_text();
    // The boot sector counts 8191 sectors and leaves out its backup, so the volume needs 8192. A
    // partition of just that size is accepted.
    part_owner q(0, (SECTORS + 1) * 512);
    EXPECT_EQ(test_NTFS(d, bs.data(), bs.size(), q, 0), 0);
  }
}

TEST(CheckNtfs, LabelFromTheVolumeRecord) {
  const struct {
    std::u16string name;
    const char *expected;
  } rows[] = {
      {u"Windows", "Windows"},
      {u"数据盘", "数据盘"},
      {u"", ""},
      {std::u16string(200, u'x'), nullptr}, // cut to 127 bytes
  };
  // The whole image is given as the partition, so the size check runs as well. 8 sectors per
  // cluster give the block size 8 * 512 = 4096.
  for (const auto &r : rows) {
    disk_owner d(ntfs_image(SECTORS, r.name));
    part_owner p(0, d->disk_size);
    ASSERT_EQ(check_NTFS(d, p, 0), 0);
    EXPECT_EQ(p->upart_type, UP_NTFS);
    EXPECT_EQ(p->blocksize, 4096u);
    EXPECT_STREQ(p->info, "NTFS, blocksize=4096");
    if (r.expected != nullptr) {
      EXPECT_STREQ(p->fsname, r.expected);
    } else {
      // 200 characters do not fit: 127 bytes are kept, and the comparison also needs a terminating
      // zero right after them.
      EXPECT_EQ(std::string(p->fsname), std::string(127, 'x'));
    }
  }
}

// A damaged MFT record costs the volume its label, not its recognition. The rows break the record
// header, the attribute that holds the name, or the way to the MFT.
TEST(CheckNtfs, LabelNeedsASoundRecord) {
  const struct {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> change;
    // Null means that no log line is checked, not that the log must be empty.
    const char *log; // expected log line, or null
  } rows[] = {
      {"no FILE magic", [](std::vector<uint8_t> &img) { img[RECORD3] = 'X'; }, nullptr},
      {"first attribute before 42", [](std::vector<uint8_t> &img) { write_le16(img.data(), RECORD3 + 20, 40); },
       nullptr},
      {"first attribute not aligned", [](std::vector<uint8_t> &img) { write_le16(img.data(), RECORD3 + 20, 60); },
       nullptr},
      {"non-resident name", [](std::vector<uint8_t> &img) { img[RECORD3 + 56 + 8] = 1; }, nullptr},
      {"value past the attribute", [](std::vector<uint8_t> &img) { write_le32(img.data(), RECORD3 + 56 + 16, 400); },
       nullptr},
      {"attribute length not aligned", [](std::vector<uint8_t> &img) { write_le32(img.data(), RECORD3 + 56 + 4, 41); },
       nullptr},
      {"attribute past the record", [](std::vector<uint8_t> &img) { write_le32(img.data(), RECORD3 + 56 + 4, 4096); },
       nullptr},
      {"huge records", [](std::vector<uint8_t> &img) { img[64] = 0x80; },
       "Invalid MFT record size or NTFS sector size\n"},
      {"MFT beyond the disk", [](std::vector<uint8_t> &img) { write_le64(img.data(), 48, 1u << 30); },
       "NTFS: Can't read MFT\n"},
      {"absurd MFT cluster", [](std::vector<uint8_t> &img) { write_le64(img.data(), 48, ~0ull); },
       "NTFS: Can't read MFT\n"},
  };
  // The record size byte is signed: 0x80 is -128, an impossible power of two. MFT cluster 1 << 30
  // at 4096 bytes is 4 TiB, far beyond the image, and the all-ones cluster number would overflow
  // when turned into a byte offset.
  for (const auto &r : rows) {
    std::vector<uint8_t> img = ntfs_image(SECTORS, u"Windows");
    r.change(img);
    disk_owner d(img);
    part_owner p;
    fs_log_capture log;
    ASSERT_EQ(check_NTFS(d, p, 0), 0) << r.what; // the volume is recognised, the label is not read
    EXPECT_STREQ(p->fsname, "") << r.what;
    EXPECT_STREQ(p->info, "NTFS, blocksize=4096") << r.what;
    if (r.log != nullptr) {
      EXPECT_TRUE(contains(log.str(), r.log)) << r.what;
    }
  }
  // The name attribute after another attribute is still found.
  std::vector<uint8_t> img = ntfs_image(SECTORS, u"Data");
  std::vector<uint8_t> rec(img.begin() + RECORD3, img.begin() + RECORD3 + 1024);
  // The record is rebuilt with the stub between its header and the name attribute: header 0-55,
  // stub 56-87, name from 88 on. The reader has to step by the stub's length, 56 + 32 = 88, to
  // reach the name.
  std::vector<uint8_t> moved(1024, 0);
  std::memcpy(moved.data(), rec.data(), 56);
  write_le32(moved.data(), 56, 0x10); // a 32-byte standard-information stub
  write_le32(moved.data(), 60, 32);
  std::memcpy(moved.data() + 88, rec.data() + 56, 200);
  // The last two bytes of each 512-byte sector in a record belong to the update sequence check and
  // are tied to their place. They are copied to the same offsets and do not move with the
  // attribute.
  std::memcpy(moved.data() + 510, rec.data() + 510, 2);
  std::memcpy(moved.data() + 1022, rec.data() + 1022, 2);
  std::memcpy(img.data() + RECORD3, moved.data(), 1024);
  disk_owner d(img);
  part_owner p;
  ASSERT_EQ(check_NTFS(d, p, 0), 0);
  EXPECT_STREQ(p->fsname, "Data");
}

TEST(RecoverNtfs, FromTheBootSectorAndFromItsBackup) {
  const std::vector<uint8_t> img = ntfs_image(SECTORS, u"Windows");
  disk_owner d(img);
  {
    part_owner p;
    fs_log_capture log;
    ASSERT_EQ(recover_NTFS(d, img.data(), 512, p, 1, 0), 0);
    // One sector more than the boot sector counts, because the partition includes the backup
    // sector: 8192 * 512 = 4194304 bytes.
    EXPECT_EQ(p->part_size, (SECTORS + 1) * 512);
    EXPECT_EQ(p->part_type_i386, 0x07u);
    EXPECT_EQ(p->sb_size, 512u);
    EXPECT_EQ(p->sb_offset, 0u);
    EXPECT_EQ(std::memcmp(p->part_type_gpt, GPT_TYPE_BASIC_DATA, 16), 0);
    EXPECT_STREQ(p->fsname, "Windows");
    EXPECT_TRUE(contains(log.str(), "filesystem size           8192\n"));
    // A negative value is a power of two in bytes: -10 means 1 << 10 = 1024, the record size that
    // RECORD3 uses.
    EXPECT_TRUE(contains(log.str(), "clusters_per_mft_record   -10\n"));
  }
  {
    // The backup is the last sector of the volume. Its end is at 8192 * 512, and taking off the
    // volume size of 4194304 puts the start at 0.
    part_owner p(SECTORS * 512);
    ASSERT_EQ(recover_NTFS(d, img.data() + SECTORS * 512, 512, p, 0, 1), 0);
    EXPECT_EQ(p->part_offset, 0u);
    EXPECT_EQ(p->sb_offset, SECTORS * 512);
    EXPECT_STREQ(p->info, "NTFS found using backup sector, blocksize=4096");
    // The label is found because the MFT is read from the corrected start and not from where the
    // backup sector lies.
    EXPECT_STREQ(p->fsname, "Windows");
  }
  {
    // A backup sector found too early for its volume would put the start before the disk.
    part_owner p(1000 * 512);
    fs_log_capture log;
    // The primary sector can stand in for the backup here. Found at 512000, it would end a volume
    // of 4194304 bytes long before that many bytes exist, so recovery refuses and leaves the
    // offset alone.
    EXPECT_EQ(recover_NTFS(d, img.data(), 512, p, 0, 1), 1);
    EXPECT_EQ(p->part_offset, 1000u * 512);
    EXPECT_TRUE(contains(log.str(), "NTFS part_offset=512000, part_size=4194304, sector_size=512\n"));
    EXPECT_TRUE(contains(log.str(), "NTFS partition cannot be added (part_offset<part_size).\n"));
  }
}
