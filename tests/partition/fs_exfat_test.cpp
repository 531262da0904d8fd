// exFAT recognition: boot-sector test, block size and label, recover and its backup forms.
#include <gtest/gtest.h>

#include "fs_test_util.h"

using namespace fstest;

namespace {
constexpr uint64_t VOLUME = 8192; // sectors of 512 bytes
} // namespace

TEST(TestExfat, AcceptsAndRejects) {
  const std::vector<uint8_t> good = exfat_boot_sector(VOLUME);
  part_owner p;
  EXPECT_EQ(test_exFAT(good.data(), good.size(), p), 0);
  EXPECT_EQ(p->upart_type, UP_EXFAT);
  EXPECT_EQ(test_exFAT(good.data(), 511, nullptr), 1);
  const struct {
    const char *what;
    size_t off;
    uint8_t value;
  } rows[] = {
      {"no end mark", 511, 0x00},  {"OEM name", 3, 'F'},          {"sector shift 8", 108, 8},
      {"sector shift 13", 108, 13}, {"cluster of 64 MiB", 109, 17},
  };
  for (const auto &r : rows) {
    std::vector<uint8_t> bs = good;
    bs[r.off] = r.value;
    part_owner q;
    EXPECT_EQ(test_exFAT(bs.data(), bs.size(), q), 1) << r.what;
    EXPECT_EQ(q->upart_type, UP_UNKNOWN) << r.what;
  }
}

TEST(CheckExfat, BlockSizeAndLabel) {
  disk_owner d(exfat_image(VOLUME, u"USB盘"));
  part_owner p;
  ASSERT_EQ(check_exFAT(d, p, 0), 0);
  EXPECT_EQ(p->upart_type, UP_EXFAT);
  EXPECT_EQ(p->blocksize, 4096u);
  EXPECT_STREQ(p->info, "exFAT, blocksize=4096");
  EXPECT_STREQ(p->fsname, "USB盘");

  disk_owner blank(std::vector<uint8_t>(4096, 0));
  part_owner q;
  EXPECT_EQ(check_exFAT(blank, q, 0), 1);
  disk_owner tiny(std::vector<uint8_t>(100, 0));
  EXPECT_EQ(check_exFAT(tiny, q, 0), 1);
}

TEST(RecoverExfat, PrimaryAndBackupBootSectors) {
  const std::vector<uint8_t> img = exfat_image(VOLUME, u"USB_DISK");
  disk_owner d(img);
  {
    part_owner p;
    ASSERT_EQ(recover_exFAT(d, img.data(), 512, p, 0, 0), 0);
    EXPECT_EQ(p->part_size, VOLUME * 512);
    EXPECT_EQ(p->sb_size, 12u * 512);
    EXPECT_EQ(p->sb_offset, 0u);
    EXPECT_EQ(p->part_type_i386, 0x07u);
    EXPECT_EQ(std::memcmp(p->part_type_gpt, GPT_TYPE_BASIC_DATA, 16), 0);
    EXPECT_STREQ(p->fsname, "USB_DISK");
  }
  {
    // The copy at sector 12 of a volume whose own offset field is 0 is known for a backup by itself.
    part_owner p(12 * 512);
    ASSERT_EQ(recover_exFAT(d, img.data() + 12 * 512, 512, p, 0, 0), 0);
    EXPECT_EQ(p->part_offset, 0u);
    EXPECT_EQ(p->sb_offset, 12u * 512);
    EXPECT_STREQ(p->info, "exFAT found using backup sector, blocksize=4096");
    EXPECT_STREQ(p->fsname, "USB_DISK");
  }
  {
    // A volume that records its own start at sector 2048, its backup found at 2048 + 12.
    const std::vector<uint8_t> bs = exfat_boot_sector(VOLUME, 3, 2048);
    part_owner p((2048 + 12) * 512);
    ASSERT_EQ(recover_exFAT(d, bs.data(), bs.size(), p, 0, 0), 0);
    EXPECT_EQ(p->part_offset, 2048u * 512);
    EXPECT_EQ(p->sb_offset, 12u * 512);
  }
  {
    // The backup flag where the volume would start before the disk.
    part_owner p(512);
    EXPECT_EQ(recover_exFAT(d, img.data(), 512, p, 0, 1), 1);
    EXPECT_EQ(p->part_offset, 512u);
  }
}

TEST(RecoverExfat, VolumeLengthCountsVolumeSectors) {
  // A volume of 4096-byte sectors on a disk of 512-byte sectors.
  std::vector<uint8_t> bs = exfat_boot_sector(VOLUME);
  bs[108] = 12;
  bs[109] = 0;
  disk_owner d(std::vector<uint8_t>(65536, 0));
  part_owner p;
  ASSERT_EQ(recover_exFAT(d, bs.data(), bs.size(), p, 0, 0), 0);
  EXPECT_EQ(p->part_size, VOLUME * 4096);
  EXPECT_EQ(p->sb_size, 12u * 4096);
  EXPECT_EQ(p->blocksize, 4096u);
  write_le64(bs.data(), 72, ~0ull); // a length no disk can have
  part_owner q;
  EXPECT_EQ(recover_exFAT(d, bs.data(), bs.size(), q, 0, 0), 1);
}
