// ext2/3/4 recognition: kinds, info marks, every rejection, recover_EXT2 with a backup superblock.
#include <functional>

#include <gtest/gtest.h>

#include "fs_test_util.h"

using namespace fstest;

// Feeds hand-made superblocks to the ext2/3/4 functions and compares the results. ext_superblock
// turns an ext_params into the 1024 bytes, which go straight to test_EXT2 and recover_EXT2 or are
// placed in a disk image for check_EXT2. Accepted superblocks are checked for kind, sizes and
// label, and refused ones for return value 1 and, in several cases, an unchanged partition. The
// recover tests also compare the log text.
TEST(TestExt2, KindAndInfoMarks) {
  const struct {
    // The first three are the feature words that decide the kind: compat 0x04, the journal, turns
    // ext2 into ext3, and an ext4 feature wins even without a journal, as in the row with
    // ro_compat 0x40.
    uint32_t compat, incompat, ro_compat, log_block;
    // Number of the block group the superblock says it belongs to; a value other than 0 marks it
    // as a backup.
    uint16_t group;
    int kind;
    // The whole text is compared, so the order of the marks counts as well.
    const char *info;
  } rows[] = {
      {0, 0, 0, 0, 0, UP_EXT2, "ext2 blocksize=1024"},
      {0x04, 0, 0, 0, 0, UP_EXT3, "ext3 blocksize=1024"},
      {0x04, 0x04, 0x03, 2, 0, UP_EXT3, "ext3 blocksize=4096 Large_file Sparse_SB Recover"},
      {0x04, 0x08, 0, 1, 0, UP_EXT3, "ext3 blocksize=2048 Journal_dev"},
      {0x04, 0, 0x08, 0, 0, UP_EXT4, "ext4 blocksize=1024"},
      {0, 0, 0x40, 0, 0, UP_EXT4, "ext4 blocksize=1024"},
      {0x04, 0x80, 0, 2, 0, UP_EXT4, "ext4 blocksize=4096"},
      {0x04, 0x100, 0, 2, 0, UP_EXT4, "ext4 blocksize=4096"},
      {0x04, 0x200, 0, 0, 0, UP_EXT3, "ext3 blocksize=1024"}, // flex_bg alone is not an ext4 mark here
      {0, 0, 0x01, 0, 3, UP_EXT2, "ext2 blocksize=1024 Sparse_SB Backup_SB"},
  };
  for (const auto &r : rows) {
    ext_params s;
    s.compat = r.compat;
    s.incompat = r.incompat;
    s.ro_compat = r.ro_compat;
    s.log_block = r.log_block;
    s.group = r.group;
    s.label = "rootfs";
    const std::vector<uint8_t> sb = ext_superblock(s);
    part_owner p;
    ASSERT_EQ(test_EXT2(sb.data(), sb.size(), p, 0), 0) << r.info;
    EXPECT_EQ(p->upart_type, r.kind) << r.info;
    set_EXT2_info(sb.data(), sb.size(), p, 0);
    EXPECT_STREQ(p->info, r.info);
    EXPECT_STREQ(p->fsname, "rootfs");
    // The block size is 1024 shifted left by log_block, so 2 gives 4096.
    EXPECT_EQ(p->blocksize, 1024u << r.log_block);
  }
}

// Each row spoils one property of the default superblock, which the exact-size case further down
// shows to be accepted as it stands. A refusal must also leave the partition type unknown.
TEST(TestExt2, Rejections) {
  const struct {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> change;
  } rows[] = {
      {"magic", [](std::vector<uint8_t> &b) { b[56] = 0x54; }},
      {"free blocks above blocks", [](std::vector<uint8_t> &b) { write_le32(b.data(), 12, 9000); }},
      {"free inodes above inodes", [](std::vector<uint8_t> &b) { write_le32(b.data(), 16, 3000); }},
      {"errors 4", [](std::vector<uint8_t> &b) { write_le16(b.data(), 60, 4); }},
      {"state 4", [](std::vector<uint8_t> &b) { write_le16(b.data(), 58, 4); }},
      {"no blocks", [](std::vector<uint8_t> &b) { write_le32(b.data(), 4, 0); }},
      {"block size 128 KiB", [](std::vector<uint8_t> &b) { write_le32(b.data(), 24, 7); }},
      {"absurd block size", [](std::vector<uint8_t> &b) { write_le32(b.data(), 24, 40); }},
      {"no blocks per group", [](std::vector<uint8_t> &b) { write_le32(b.data(), 32, 0); }},
      {"64-bit free count above the blocks",
       [](std::vector<uint8_t> &b) {
         // Bit 0x80 switches on 64-bit counts, and the 1 goes into the upper half of the free
         // block count. That adds 4294967296 free blocks, far above the 8192 of the volume.
         write_le32(b.data(), 96, 0x80);
         write_le32(b.data(), 344, 1);
       }},
  };
  for (const auto &r : rows) {
    // A fresh superblock per row keeps the changes from adding up.
    std::vector<uint8_t> sb = ext_superblock(ext_params{});
    r.change(sb);
    part_owner p;
    EXPECT_EQ(test_EXT2(sb.data(), sb.size(), p, 0), 1) << r.what;
    EXPECT_EQ(p->upart_type, UP_UNKNOWN) << r.what;
  }
  const std::vector<uint8_t> sb = ext_superblock(ext_params{});
  // One byte less than a full superblock is refused.
  EXPECT_EQ(test_EXT2(sb.data(), 1023, nullptr, 0), 1);
  part_owner small(0, 8191 * 1024); // one block short of the volume
  EXPECT_EQ(test_EXT2(sb.data(), sb.size(), small, 0), 1);
  // A partition of exactly the volume's size passes, so the limit includes equality.
  part_owner exact(0, 8192 * 1024);
  EXPECT_EQ(test_EXT2(sb.data(), sb.size(), exact, 0), 0);
  // 64-bit block counts are read whole.
  std::vector<uint8_t> big = sb;
  write_le32(big.data(), 96, 0x80);
  // Sets the upper half of the block count, making 4294975488 blocks. Reading only the lower half
  // would give 8192, which fits the partition and would wrongly pass.
  write_le32(big.data(), 336, 1);
  part_owner q(0, 8192 * 1024);
  EXPECT_EQ(test_EXT2(big.data(), big.size(), q, 0), 1);
}

TEST(CheckExt2, ReadsTheSuperblockAt1024) {
  ext_params s;
  s.compat = 0x04;
  s.label = "home";
  std::vector<uint8_t> img(4096, 0);
  const std::vector<uint8_t> sb = ext_superblock(s);
  // The superblock lies 1024 bytes into the volume, and check_EXT2 has to read it from there
  // itself.
  std::memcpy(img.data() + 1024, sb.data(), sb.size());
  disk_owner d(img);
  part_owner p;
  ASSERT_EQ(check_EXT2(d, p, 0), 0);
  EXPECT_EQ(p->upart_type, UP_EXT3);
  EXPECT_STREQ(p->fsname, "home");
  // The superblock would end at byte 2048, so a disk of 2000 bytes cuts it short and the check
  // fails.
  disk_owner short_disk(std::vector<uint8_t>(img.begin(), img.begin() + 2000));
  part_owner q;
  EXPECT_EQ(check_EXT2(short_disk, q, 0), 1);
}

TEST(RecoverExt2, PrimarySuperblock) {
  ext_params s;
  s.log_block = 2;
  s.incompat = 0x80;
  const std::vector<uint8_t> sb = ext_superblock(s);
  disk_owner d(std::vector<uint8_t>(4096, 0));
  part_owner p;
  fs_log_capture log;
  ASSERT_EQ(recover_EXT2(d, sb.data(), sb.size(), p, 1), 0);
  EXPECT_EQ(p->upart_type, UP_EXT4);
  // 8192 blocks of 4096 bytes, the same 33554432 that the log shows.
  EXPECT_EQ(p->part_size, 8192ull * 4096);
  EXPECT_EQ(p->part_type_i386, 0x83u);
  EXPECT_EQ(p->part_type_sun, 0x83u);
  EXPECT_EQ(p->part_type_mac, 0x83u);
  EXPECT_EQ(std::memcmp(p->part_type_gpt, GPT_TYPE_BASIC_DATA, 16), 0);
  // The partition GUID is taken from the 16 UUID bytes at offset 104 of the superblock.
  EXPECT_EQ(std::memcmp(p->part_guid, sb.data() + 104, 16), 0);
  EXPECT_EQ(p->sb_origin_offset, 1024u);
  EXPECT_EQ(p->sb_size, 1024u);
  // Zero stands for the primary superblock; a backup gives its distance from the volume start
  // here, as the next test shows.
  EXPECT_EQ(p->sb_offset, 0u);
  EXPECT_TRUE(contains(log.str(), "recover_EXT2: s_blocksize=4096\n"));
  EXPECT_TRUE(contains(log.str(), "recover_EXT2: s_blocks_count 8192\n"));
  EXPECT_TRUE(contains(log.str(), "recover_EXT2: part_size 33554432\n"));
  EXPECT_TRUE(contains(log.str(), "recover_EXT2: s_block_group_nr=0/1, s_mnt_count=0/0"));
}

TEST(RecoverExt2, BackupSuperblockMovesTheStart) {
  ext_params s;
  // With 8192 blocks to a group, the volume needs more than 24577 blocks for group 3 to hold a
  // superblock.
  s.blocks = 40000;
  s.group = 3;
  const std::vector<uint8_t> sb = ext_superblock(s);
  disk_owner d(std::vector<uint8_t>(4096, 0));
  {
    part_owner p(25166848); // group 3 starts at block 3 * 8192 + 1
    fs_log_capture log;
    ASSERT_EQ(recover_EXT2(d, sb.data(), sb.size(), p, 1), 0);
    // The position found is (3 * 8192 + 1) * 1024 = 25166848. Taking off the backup's distance
    // from the start, which is the same number, leaves 0. Block 24577 also appears in the e2fsck
    // hint.
    EXPECT_EQ(p->part_offset, 0u);
    EXPECT_EQ(p->sb_offset, 25166848u);
    EXPECT_TRUE(contains(p->info, " Backup_SB"));
    EXPECT_TRUE(contains(log.str(), "recover_EXT2: \"e2fsck -b 24577 -B 1024 device\" may be needed\n"));
    EXPECT_TRUE(contains(log.str(), "\nblock_group_nr 3\n"));
  }
  {
    // At 1 MiB the backup lies nearer to the disk start than its own distance of 25166848, so the
    // volume would begin before the disk. The call fails and leaves part_offset as it was.
    part_owner p(1 << 20);
    fs_log_capture log;
    EXPECT_EQ(recover_EXT2(d, sb.data(), sb.size(), p, 0), 1);
    EXPECT_EQ(p->part_offset, 1u << 20);
    EXPECT_TRUE(contains(log.str(), "recover_EXT2: part_offset problem\n"));
  }
}
