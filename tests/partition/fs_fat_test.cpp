// FAT recognition: cluster-count kinds, every rejection and warning of check_FAT, labels, comp_FAT,
// recover_FAT with its codes and backup form, and the OS/2 boot manager.
#include <functional>

#include <gtest/gtest.h>

#include "fs_test_util.h"

using namespace fstest;

namespace {

// check_FAT over a boot sector, with a small disk behind it (the FAT comparison finds nothing to read).
struct fat_check {
  // In these tests 0 means the boot sector was accepted and 1 that it was rejected; a warning
  // leaves it at 0.
  int result;
  // The upart_type that check_FAT left on the partition, read back after the call.
  int kind;
  // Text from the user-facing message buffer. It is kept apart from the log because check_FAT
  // words some findings differently in the two places.
  std::string messages;
  std::string log;
};

// A part_size of 0 stands for a partition whose size is not known, so the comparison of volume
// size with partition size has nothing to reject. Tests of that comparison pass a size in bytes.
fat_check run_check(const std::vector<uint8_t> &bs, uint64_t part_size = 0, int verbose = 0) {
  disk_owner d(std::vector<uint8_t>(65536, 0));
  part_owner p(0, part_size);
  // The capture must exist before check_FAT runs, and the message buffer is emptied for the same
  // reason: both texts then belong to this one call and not to an earlier row of a table.
  fs_log_capture log;
  msg_buffer_reset();
  fat_check out;
  out.result = check_FAT(d, bs.data(), bs.size(), p, verbose);
  out.kind = p->upart_type;
  out.messages = buffer_text();
  out.log = log.str();
  return out;
}

// A valid FAT16 baseline: 5000 clusters lie between the limits 4085 and 65524. Tests change one
// thing in it, so a failure can be traced to that change. The label is padded with spaces to the
// 11 bytes of its field.
fat_params fat16_params() {
  fat_params s;
  s.clusters = 5000;
  s.spc = 1;
  s.label = "WORK       ";
  return s;
}

// A valid FAT32 baseline: 70000 clusters are above the FAT16 limit of 65524. root_entries is 0
// because a FAT32 root directory is an ordinary cluster chain and has no fixed area in front of
// the data.
fat_params fat32_params() {
  fat_params s;
  s.clusters = 70000;
  s.reserved = 32;
  s.root_entries = 0;
  return s;
}

} // namespace

// The kind comes from the number of clusters alone, so the rows sit on both sides of each limit:
// 4084 is still FAT12 and 4085 is FAT16, 65524 is still FAT16 and 65525 is FAT32.
TEST(CheckFat, KindFollowsClusterCount) {
  const struct {
    uint64_t clusters;
    int kind;
  } rows[] = {{1, UP_FAT12}, {4084, UP_FAT12}, {4085, UP_FAT16}, {65524, UP_FAT16}, {65525, UP_FAT32}};
  for (const auto &r : rows) {
    fat_params s;
    s.clusters = r.clusters;
    // The media byte follows the kind, F0 for FAT12 and F8 for the others, which is the pairing
    // check_FAT expects. Any other pairing would add an unusual-media warning to the messages.
    if (r.clusters > 4084)
      s.media = 0xF8;
    else
      s.media = 0xF0;
    const fat_check c = run_check(fat_boot_sector(s));
    EXPECT_EQ(c.result, 0) << r.clusters << ": " << c.messages;
    EXPECT_EQ(c.kind, r.kind) << r.clusters;
  }
}

// Each row damages a valid boot sector and expects result 1. The quiet rows have no boot-sector
// look at all or an impossible FAT count; the others look like FAT but contradict themselves, and
// the message names the contradiction.
TEST(CheckFat, RejectionsCarryTheirMessages) {
  struct row {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> change;
    // Picks the baseline. The FAT32 rows edit fields that exist only in the FAT32 layout, such as
    // the 32-bit FAT length at 36 and the root cluster at 44, or that must be zero there.
    bool fat32;
    const char *message; // null: rejected without a message
  };
  // The numbers are chosen close to the rules. FAT16 with 5000 clusters needs 5002 entries of 2
  // bytes, 10004 bytes or 20 sectors, so a FAT length of 10 is too short. FAT32 with 70000
  // clusters needs 280008 bytes or 547 sectors, so 100 is too short. Clusters are numbered from 2,
  // which makes 70001 the last one and 70002 the first bad root cluster. 500 root entries of 32
  // bytes do not fill whole 512-byte sectors.
  const row rows[] = {
      {"no end mark", [](std::vector<uint8_t> &b) { b[511] = 0; }, false, nullptr},
      {"no jump opcode", [](std::vector<uint8_t> &b) { b[0] = 0x00; }, false, nullptr},
      {"three FATs", [](std::vector<uint8_t> &b) { b[16] = 3; }, false, nullptr},
      {"zeroed", [](std::vector<uint8_t> &b) { std::fill(b.begin(), b.end(), 0); }, false, nullptr},
      {"short jump without NOP", [](std::vector<uint8_t> &b) { b[2] = 0x00; }, false,
       "check_FAT: Bad jump in FAT partition\n"},
      {"3 sectors per cluster", [](std::vector<uint8_t> &b) { b[13] = 3; }, false,
       "check_FAT: Bad number of sectors per cluster\n"},
      // (1,024 to 4,096-byte sectors in an image file are read with the volume's own size.)
      {"3072-byte sectors", [](std::vector<uint8_t> &b) { write_le16(b.data(), 11, 3072); }, false,
       "check_FAT: number of bytes per sector mismatches 3072 (FAT) != 512 (HD)\n"},
      {"media F7", [](std::vector<uint8_t> &b) { b[21] = 0xF7; }, false,
       "check_FAT: Bad media descriptor (0xf7!=0xf8)\n"},
      {"no root entries", [](std::vector<uint8_t> &b) { write_le16(b.data(), 17, 0); }, false,
       "check_FAT: Bad number of entries in root dir\n"},
      {"root entries not a multiple of 16", [](std::vector<uint8_t> &b) { write_le16(b.data(), 17, 500); }, false,
       "check_FAT: Bad number of entries in root dir\n"},
      {"FAT too short", [](std::vector<uint8_t> &b) { write_le16(b.data(), 22, 10); }, false,
       "check_FAT: Incorrect number of sectors per FAT\n"},
      {"data area past the end", [](std::vector<uint8_t> &b) { write_le16(b.data(), 14, 65535); }, false,
       "check_FAT: Incorrect size of partition\n"},
      {"absurd FAT length", [](std::vector<uint8_t> &b) { write_le16(b.data(), 22, 0xFFFF); }, false,
       "check_FAT: Incorrect size of partition\n"},
      {"FAT32 with a 16-bit size", [](std::vector<uint8_t> &b) { write_le16(b.data(), 19, 1000); }, true,
       "check_FAT: Incorrect size of partition\n"},
      {"FAT32 root cluster 1", [](std::vector<uint8_t> &b) { write_le32(b.data(), 44, 1); }, true, "Bad root_cluster\n"},
      {"FAT32 root cluster past the end", [](std::vector<uint8_t> &b) { write_le32(b.data(), 44, 70002); }, true,
       "Bad root_cluster\n"},
      {"FAT32 FAT too short", [](std::vector<uint8_t> &b) { write_le32(b.data(), 36, 100); }, true,
       "check_FAT: Incorrect number of sectors per FAT\n"},
  };
  for (const row &r : rows) {
    // The sector is built anew for each row, so the damage of one row does not carry over to the
    // next.
    std::vector<uint8_t> bs = fat_boot_sector(r.fat32 ? fat32_params() : fat16_params());
    r.change(bs);
    const fat_check c = run_check(bs);
    EXPECT_EQ(c.result, 1) << r.what << ": " << c.messages;
    // A null message demands an empty buffer, not merely a missing text: a new message on one of
    // these paths fails the test.
    if (r.message == nullptr) {
      EXPECT_EQ(c.messages, "") << r.what;
    } else {
      // A substring is enough here, because a damaged field may also raise warnings before the
      // check that rejects it.
      EXPECT_TRUE(contains(c.messages, r.message)) << r.what << ": " << c.messages;
    }
  }
}

// Odd but usable volumes must still be accepted: each row expects its warning together with result
// 0. A check moved from warning to rejection fails here.
TEST(CheckFat, WarningsDoNotChangeTheResult) {
  struct row {
    const char *what;
    fat_params params;
    std::function<void(std::vector<uint8_t> &)> change;
    const char *message;
  };
  // 2000 clusters are below the FAT12 limit of 4084, and F0 is the media byte that goes with it,
  // so the baseline itself raises no media warning.
  fat_params fat12;
  fat12.clusters = 2000;
  fat12.media = 0xF0;
  // The head and sector rows compare with a test disk of 1 head and 1 sector per track, so 255 and
  // 63 are both mismatches. The last row gives the same text as a rejection in the test above, yet
  // on FAT12 a missing 16-bit size is tolerated.
  const row rows[] = {
      {"FAT16 media F0", fat16_params(), [](std::vector<uint8_t> &b) { b[21] = 0xF0; },
       "check_FAT: Unusual media descriptor (0xf0!=0xf8)\n"},
      {"FAT12 media F8", fat12, [](std::vector<uint8_t> &b) { b[21] = 0xF8; },
       "check_FAT: Unusual media descriptor (0xf8!=0xf0)\n"},
      {"FAT16 type text", fat16_params(), [](std::vector<uint8_t> &b) { std::memcpy(b.data() + 54, "FAT     ", 8); },
       "Should be marked as FAT16\n"},
      {"FAT12 type text", fat12, [](std::vector<uint8_t> &b) { std::memcpy(b.data() + 54, "FAT16   ", 8); },
       "Should be marked as FAT12\n"},
      {"FAT32 type text", fat32_params(), [](std::vector<uint8_t> &b) { std::memcpy(b.data() + 82, "FAT     ", 8); },
       "Should be marked as FAT32\n"},
      {"FAT32 version 1.0", fat32_params(), [](std::vector<uint8_t> &b) { b[42] = 1; },
       "check_FAT: Bad FAT32 version, should be 0.0\n"},
      {"FAT32 drive 0x10", fat32_params(), [](std::vector<uint8_t> &b) { b[64] = 0x10; },
       "Warning: Unusual drive number (0x10!=0x80)\n"},
      {"heads", fat16_params(), [](std::vector<uint8_t> &b) { write_le16(b.data(), 26, 255); },
       "Warning: number of heads/cylinder mismatches 255 (FAT) != 1 (HD)\n"},
      {"sectors per track", fat16_params(), [](std::vector<uint8_t> &b) { write_le16(b.data(), 24, 63); },
       "Warning: number of sectors per track mismatches 63 (FAT) != 1 (HD)\n"},
      {"FAT12 without a 16-bit size", fat12,
       [](std::vector<uint8_t> &b) {
         // The 16-bit sector count is copied to the 32-bit field before it is cleared on the next
         // line. In the other order the copy would be 0 and the volume would have no size at all.
         write_le32(b.data(), 32, read_le16(b.data(), 19));
         write_le16(b.data(), 19, 0);
       },
       "check_FAT: Incorrect size of partition\n"},
  };
  for (const row &r : rows) {
    std::vector<uint8_t> bs = fat_boot_sector(r.params);
    r.change(bs);
    const fat_check c = run_check(bs);
    EXPECT_EQ(c.result, 0) << r.what << ": " << c.messages;
    EXPECT_TRUE(contains(c.messages, r.message)) << r.what << ": " << c.messages;
  }
  {
    fat_params s = fat16_params();
    // One FAT and two reserved sectors are set in the parameters and not patched in afterwards, so
    // that the total size in the boot sector is worked out with them and stays consistent.
    s.fats = 1;
    s.reserved = 2;
    const fat_check c = run_check(fat_boot_sector(s));
    EXPECT_EQ(c.result, 0);
    EXPECT_TRUE(contains(c.messages, "check_FAT: Unusual, only one FAT\n"));
    EXPECT_TRUE(contains(c.messages, "check_FAT: Unusual number of reserved sectors 2 (FAT), should be 1.\n"));
    // This warning goes to the log as well as to the message buffer, in the same words.
    EXPECT_TRUE(contains(c.log, "check_FAT: Unusual, only one FAT\n"));
  }
  {
    std::vector<uint8_t> bs = fat_boot_sector(fat16_params());
    // Sixteen heads against the disk's one. The log line is looked for here because it is worded
    // differently from the message of the table above.
    write_le16(bs.data(), 26, 16);
    const fat_check c = run_check(bs);
    EXPECT_TRUE(contains(c.log, "heads/cylinder 16 (FAT) != 1 (HD)\n"));
  }
}

TEST(CheckFat, VolumeLargerThanItsPartitionIsRejected) {
  fat_params s;
  s.media = 0xF0;
  // The FAT length is fixed first because the data start on the next line depends on it. Six
  // sectors hold 3072 bytes, room for 2048 entries of 12 bits, which covers the fewer than 2000
  // clusters.
  s.fat_length = 6;
  s.clusters = 2000 - fat_params_data_start(s); // 2000 sectors in all
  const std::vector<uint8_t> bs = fat_boot_sector(s);
  // Guards the arithmetic above: the expected messages quote 2000, so the test would mean nothing
  // if the builder arrived at another total.
  ASSERT_EQ(read_le16(bs.data(), 19), 2000);
  // The partition has half the sectors of its volume. Sizes are passed in bytes but reported in
  // sectors.
  const fat_check c = run_check(bs, 1000 * 512);
  EXPECT_EQ(c.result, 1);
  EXPECT_TRUE(contains(c.messages, "Error: size boot_sector 2000 > partition 1000\n")) << c.messages;
  EXPECT_TRUE(contains(c.log, "test_FAT size boot_sector 2000 > partition 1000\n"));
  // The limit is inclusive: a volume that fills its partition exactly is accepted.
  EXPECT_EQ(run_check(bs, 2000 * 512).result, 0);
}

// Verbose level 2 adds the computed layout to the log. The expected ranges are worked out from the
// same parameters as the boot sector.
TEST(CheckFat, VerboseLayoutLines) {
  const fat_check c = run_check(fat_boot_sector(fat16_params()), 0, 2);
  EXPECT_EQ(c.result, 0);
  const fat_params s = fat16_params();
  const uint32_t len = fat_params_length(s);
  EXPECT_TRUE(contains(c.log, "test_FAT\n"));
  EXPECT_TRUE(contains(c.log, "number of cluster = 5000\n"));
  EXPECT_TRUE(contains(c.log, "FAT16 at 0/0/1\n"));
  // FAT1 starts after the single reserved sector and FAT2 directly behind it. With a length of 24,
  // for example, the ranges would be 1-24 and 25-48.
  EXPECT_TRUE(contains(c.log, "FAT1 : 1-" + std::to_string(len) + "\n"));
  EXPECT_TRUE(contains(c.log, "FAT2 : " + std::to_string(1 + len) + "-" + std::to_string(2 * len) + "\n"));
  // Cluster numbers start at 2, so 5000 clusters end at 5001 and not at 5000.
  EXPECT_TRUE(contains(c.log, "no_of_cluster : 5000 (2 - 5001)\n"));
  EXPECT_FALSE(contains(c.log, "FAT differs")); // both copies are blank on the small disk
}

// comp_FAT returns 1 at a difference between the two copies and 0 when they agree. It reports the
// chunk of sectors where the difference lies, not the exact sector.
TEST(CompFat, ReportsTheFirstDifferingChunk) {
  fat_params s = fat16_params();
  std::vector<uint8_t> img = fat_image(s);
  const uint32_t len = fat_params_length(s);
  img[(1 + len + 20) * 512 + 5] ^= 0xFF; // FAT2, sector 20
  disk_owner d(img);
  part_owner p;
  fs_log_capture log;
  EXPECT_EQ(comp_FAT(d, p, len, 1), 1);
  // Chunks are 16 sectors long, so sector 20 belongs to 16-31. When the FAT ends inside that chunk
  // the range stops at its last sector: a length of 24 gives 16-23.
  const uint32_t last = len - 1 < 31 ? len - 1 : 31;
  EXPECT_TRUE(contains(log.str(), "FAT differs, FAT sectors=16-" + std::to_string(last) + "/" + std::to_string(len) + "\n"))
      << log.str();
  // A second XOR with the same value restores the byte, so both copies match again and the next
  // call must return 0.
  img[(1 + len + 20) * 512 + 5] ^= 0xFF;
  disk_owner same(img);
  EXPECT_EQ(comp_FAT(same, p, len, 1), 0);
}

TEST(TestFat, Fat12VolumeWithLabel) {
  fat_params s;
  s.clusters = 2800;
  s.media = 0xF0;
  s.label = "FLOPPY01   ";
  disk_owner d(fat_image(s));
  // The partition covers the whole image, so the volume size is checked too, unlike in tests that
  // leave the size at 0.
  part_owner p(0, d->disk_size);
  ASSERT_EQ(test_FAT(d, p, 0), 0);
  EXPECT_EQ(p->upart_type, UP_FAT12);
  EXPECT_EQ(p->blocksize, 512u);
  EXPECT_STREQ(p->info, "FAT12, blocksize=512");
  // The padding spaces of the 11-byte field are cut off.
  EXPECT_STREQ(p->fsname, "FLOPPY01");
}

// A label with a character that is not permitted is dropped as a whole instead of being shortened
// or repaired. Trailing spaces go, but the space inside "A B" stays.
TEST(TestFat, LabelRules) {
  const struct {
    // The two labels with a hex escape are written as two literals because an escape takes every
    // hex digit that follows: without the split, the B would become part of the escape.
    const char *label;
    // When false, byte 38 of the boot sector is cleared. That byte announces the label field, so a
    // good label is then ignored.
    bool extended_signature;
    const char *expected;
  } rows[] = {
      {"WORK       ", true, "WORK"},
      {"A B        ", true, "A B"},
      {"WHAT?      ", true, ""},
      {"A\"B        ", true, ""},
      {"A*B        ", true, ""},
      {"A/B        ", true, ""},
      {"A:B        ", true, ""},
      {"A<B        ", true, ""},
      {"A>B        ", true, ""},
      {"A\\B        ", true, ""},
      {"A|B        ", true, ""},
      {"A\x1F" "B        ", true, ""},
      {"A\xE9" "B        ", true, ""},
      {"WORK       ", false, ""},
  };
  for (const auto &r : rows) {
    fat_params s = fat16_params();
    s.label = r.label;
    std::vector<uint8_t> img = fat_image(s);
    if (!r.extended_signature)
      img[38] = 0;
    disk_owner d(img);
    part_owner p;
    ASSERT_EQ(test_FAT(d, p, 0), 0) << r.label;
    EXPECT_STREQ(p->fsname, r.expected) << r.label;
  }
}

// The volume label in the root directory takes precedence over the one in the boot sector, which
// is used when no directory entry qualifies.
TEST(TestFat, Fat32LabelFromTheRootDirectory) {
  struct row {
    const char *dir_label;
    const char *bs_label;
    // Edits the first root directory entry in place; null leaves it as built.
    std::function<void(uint8_t *)> change_entry;
    const char *expected;
    // Whether the log must say that the boot sector name was used. It is true in the last row even
    // though that name is bad and the result is empty, because the line tells where the name was
    // looked for.
    bool from_bs;
  };
  // The changed entries each fail for one reason: E5 in the first byte marks a deleted entry,
  // attribute 0F a long-name piece, attribute 20 an ordinary file, and 0 in the first byte ends
  // the directory. In the second row the entry is sound but its text has a forbidden character.
  const row rows[] = {
      {"PHOTOS     ", "NO NAME    ", nullptr, "PHOTOS", false},
      {"WHO?       ", "BACKUP     ", nullptr, "BACKUP", true},
      {"PHOTOS     ", "BACKUP     ", [](uint8_t *e) { e[0] = 0xE5; }, "BACKUP", true},
      {"PHOTOS     ", "BACKUP     ", [](uint8_t *e) { e[11] = 0x0F; }, "BACKUP", true},
      {"PHOTOS     ", "BACKUP     ", [](uint8_t *e) { e[11] = 0x20; }, "BACKUP", true},
      {"PHOTOS     ", "BACKUP     ", [](uint8_t *e) { e[0] = 0; }, "BACKUP", true},
      {nullptr, "WHO?       ", nullptr, "", true},
  };
  for (const row &r : rows) {
    fat_params s = fat32_params();
    s.dir_label = r.dir_label;
    s.label = r.bs_label;
    s.reserved = 32;
    std::vector<uint8_t> img = fat_image(s, 4);
    // The root directory is at cluster 2, the first data cluster, so its first entry lies at the
    // start of the data area.
    const uint64_t root = fat_params_data_start(s) * 512;
    // A std::function made from null tests false; calling it would throw.
    if (r.change_entry)
      r.change_entry(img.data() + root);
    disk_owner d(img);
    part_owner p; // the image stops short of the volume's end: no size known
    fs_log_capture log;
    ASSERT_EQ(test_FAT(d, p, 0), 0) << r.expected;
    EXPECT_EQ(p->upart_type, UP_FAT32);
    EXPECT_STREQ(p->info, "FAT32, blocksize=512");
    EXPECT_STREQ(p->fsname, r.expected);
    // Compares both ways, so the log line must also be absent when the directory label was used.
    EXPECT_EQ(contains(log.str(), "set_FAT_info: name from BS used\n"), r.from_bs) << r.expected;
  }
}

TEST(TestFat, ShortReadAndFailureDump) {
  {
    // 1000 bytes would hold one 512-byte sector, but the read made here is longer and fails. The
    // failure goes to the buffer and to the log.
    disk_owner d(std::vector<uint8_t>(1000, 0));
    part_owner p;
    fs_log_capture log;
    msg_buffer_reset();
    EXPECT_EQ(test_FAT(d, p, 0), 1);
    EXPECT_EQ(buffer_text(), "check_FAT: can't read FAT boot sector\n");
    EXPECT_TRUE(contains(log.str(), "check_FAT: can't read FAT boot sector\n"));
  }
  {
    std::vector<uint8_t> img = fat_image(fat32_params(), 4);
    // The boot sector is rejected, and at verbose level 1 its fields are dumped as they stand,
    // which is why the log shows the impossible cluster size 3.
    img[13] = 3; // sectors per cluster
    disk_owner d(img);
    part_owner p;
    fs_log_capture log;
    EXPECT_EQ(test_FAT(d, p, 1), 1);
    const std::string t = log.str();
    EXPECT_TRUE(contains(t, "\n\ntest_FAT()\n"));
    EXPECT_TRUE(contains(t, "sector_size  512\n"));
    EXPECT_TRUE(contains(t, "cluster_size 3\n"));
    EXPECT_TRUE(contains(t, "media        F8\n"));
    EXPECT_TRUE(contains(t, "root_cluster 2\n"));
    EXPECT_TRUE(contains(t, "backup_boot  6\n"));
    EXPECT_TRUE(contains(t, "free_count   uninitialised\n"));
    EXPECT_TRUE(contains(t, "next_free    uninitialised\n"));
  }
}

// The partition starts without a size or type, and recover_FAT fills both in from the boot sector.
// The MBR code depends on the kind, on the size for FAT16, and on where the volume ends for FAT32.
TEST(RecoverFat, SizesAndTableCodes) {
  disk_owner d(std::vector<uint8_t>(65536, 0));
  // With 255 heads and 63 sectors a cylinder has 16065 sectors, so cylinder 1024 begins at sector
  // 16450560. The largest volume here has some 70000 sectors, which keeps FAT32 at code 0B.
  d->geometry.heads = 255; // every volume here ends below cylinder 1024
  d->geometry.sectors = 63;
  fat_params fat12;
  fat12.media = 0xF0;
  fat_params big16 = fat16_params();
  big16.clusters = 65000; // more than 65535 sectors: no 16-bit size
  struct row {
    fat_params params;
    int kind;
    uint32_t mbr;
  } rows[] = {{fat12, UP_FAT12, 0x01}, {fat16_params(), UP_FAT16, 0x04}, {big16, UP_FAT16, 0x06},
              {fat32_params(), UP_FAT32, 0x0B}};
  for (const row &r : rows) {
    const std::vector<uint8_t> bs = fat_boot_sector(r.params);
    part_owner p;
    ASSERT_EQ(recover_FAT(d, bs.data(), bs.size(), p, 0, 0), 0) << r.kind;
    EXPECT_EQ(p->upart_type, r.kind);
    EXPECT_EQ(p->part_size, fat_params_total(r.params) * 512);
    EXPECT_EQ(p->part_type_i386, r.mbr) << r.kind;
    EXPECT_EQ(p->sb_size, 512u);
    EXPECT_EQ(p->sb_offset, 0u);
    EXPECT_EQ(std::memcmp(p->part_type_gpt, GPT_TYPE_BASIC_DATA, 16), 0);
    if (r.kind == UP_FAT32) {
      EXPECT_EQ(p->part_type_mac, 13u);
    }
  }
}

TEST(RecoverFat, EfiLabelAndLargeDisks) {
  fat_params s = fat32_params();
  s.label = "EFI        ";
  const std::vector<uint8_t> bs = fat_boot_sector(s);
  disk_owner d(std::vector<uint8_t>(65536, 0));
  // One head and one sector make each sector a cylinder of its own, so a volume of more than 70000
  // sectors passes cylinder 1024 and its code becomes 0C instead of 0B.
  d->geometry.heads = 1;
  d->geometry.sectors = 1;
  part_owner p;
  ASSERT_EQ(recover_FAT(d, bs.data(), bs.size(), p, 0, 0), 0);
  // The 64 KiB disk ends before the root directory, so this label can come only from the boot
  // sector. It also turns the GPT type from basic data into EFI system.
  EXPECT_STREQ(p->fsname, "EFI");
  EXPECT_EQ(std::memcmp(p->part_type_gpt, GPT_TYPE_EFI_SYSTEM, 16), 0);
  // With one sector per cylinder the volume ends far beyond cylinder 1024.
  EXPECT_EQ(p->part_type_i386, 0x0Cu);
}

TEST(RecoverFat, BackupBootSector) {
  const std::vector<uint8_t> bs32 = fat_boot_sector(fat32_params());
  disk_owner d(std::vector<uint8_t>(65536, 0));
  {
    // The backup boot sector is sector 6, and 6 * 512 is 3072. Recovery moves the partition start
    // back by that much, to 0, and sb_offset records where the sector was found relative to the
    // new start.
    part_owner p(3072);
    ASSERT_EQ(recover_FAT(d, bs32.data(), bs32.size(), p, 0, 1), 0);
    EXPECT_EQ(p->part_offset, 0u);
    EXPECT_EQ(p->sb_offset, 3072u);
    EXPECT_STREQ(p->info, "FAT32 found using backup sector, blocksize=512");
  }
  {
    // Only FAT32 keeps a backup boot sector; a FAT16 one at sector 6 is not a volume start.
    const std::vector<uint8_t> bs16 = fat_boot_sector(fat16_params());
    part_owner p(3072);
    EXPECT_EQ(recover_FAT(d, bs16.data(), bs16.size(), p, 0, 1), 1);
    // On refusal the offset must stay as it was, so that the caller can go on with the same
    // partition.
    EXPECT_EQ(p->part_offset, 3072u);
  }
  {
    part_owner p(1024); // would move before the disk start
    EXPECT_EQ(recover_FAT(d, bs32.data(), bs32.size(), p, 0, 1), 1);
  }
}

TEST(SetFatInfo, UnknownKindFails) {
  const std::vector<uint8_t> bs = fat_boot_sector(fat16_params());
  disk_owner d(std::vector<uint8_t>(4096, 0));
  part_owner p;
  // A kind from another file system reaches the default path: set_FAT_info works from the
  // upart_type already set and does not detect it again.
  p->upart_type = UP_NTFS;
  fs_log_capture log;
  EXPECT_EQ(set_FAT_info(d, bs.data(), bs.size(), p), 1);
  EXPECT_TRUE(contains(log.str(), "set_FAT_info unknown upart_type\n"));
}

TEST(Os2BootManager, TestCheckAndRecover) {
  std::vector<uint8_t> img(64 * 512, 0);
  // The boot manager is recognised by the bare text "FAT" with five spaces at offset 54, together
  // with the end mark. A numbered type text such as "FAT16" belongs to a real FAT volume and is
  // refused below.
  put_text(img, 54, "FAT     ");
  img[510] = 0x55;
  img[511] = 0xAA;
  {
    disk_owner d(img);
    d->geometry.heads = 16;
    d->geometry.sectors = 63;
    part_owner p;
    ASSERT_EQ(check_OS2MB(d, p, 0), 0);
    EXPECT_EQ(p->upart_type, UP_OS2MB);
    part_owner r;
    // Old text is put in first to show that recovery clears it.
    std::strcpy(r->info, "old");
    ASSERT_EQ(recover_OS2MB(d, img.data(), 512, r, 0), 0);
    // The size is one cylinder of the disk geometry, 16 * 63 = 1008 sectors, and not the 64
    // sectors of the image.
    EXPECT_EQ(r->part_size, 16u * 63 * 512);
    EXPECT_EQ(r->part_type_i386, 0x0Au);
    EXPECT_STREQ(r->info, "");
  }
  {
    std::vector<uint8_t> bad = img;
    put_text(bad, 54, "FAT16   ");
    disk_owner d(bad);
    part_owner p;
    fs_log_capture log;
    EXPECT_EQ(check_OS2MB(d, p, 1), 1);
    // The heading is logged before the decision, so it appears even though the sector is refused.
    EXPECT_TRUE(contains(log.str(), "\n\ntest_OS2MB()\n"));
  }
  {
    // 100 bytes cannot supply a full sector, so this is the read-error path and not a failed
    // comparison.
    disk_owner d(std::vector<uint8_t>(100, 0));
    part_owner p;
    msg_buffer_reset();
    EXPECT_EQ(check_OS2MB(d, p, 0), 1);
    EXPECT_EQ(buffer_text(), "check_OS2MB: Read error\n");
  }
}
