// ext2/ext3/ext4 recognition: superblock test, info text with its feature marks, recover (also from a
// backup superblock).
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

// Recognises ext2, ext3 and ext4 by the magic number and by counts that must agree with one
// another. test_EXT2 also picks the kind, which set_EXT2_info needs for its text, so it runs first
// in both check_EXT2 and recover_EXT2. A nonzero group number marks a backup superblock, and
// recover_EXT2 uses it to work back to the partition's start.
constexpr size_t SB_SIZE = 1024;
constexpr uint32_t INCOMPAT_RECOVER = 0x04;
constexpr uint32_t INCOMPAT_JOURNAL_DEV = 0x08;
constexpr uint32_t INCOMPAT_64BIT = 0x80;
constexpr uint32_t RO_COMPAT_SPARSE_SUPER = 0x01;
constexpr uint32_t RO_COMPAT_LARGE_FILE = 0x02;

uint64_t ext_blocks(const uint8_t *sb) {
  uint64_t v = read_le32(sb, 4);
  // The high half counts only with the 64-bit feature; without it those bytes are not taken as a
  // block count.
  if (read_le32(sb, 96) & INCOMPAT_64BIT)
    v |= (uint64_t)read_le32(sb, 336) << 32;
  return v;
}

uint64_t ext_free_blocks(const uint8_t *sb) {
  uint64_t v = read_le32(sb, 12);
  if (read_le32(sb, 96) & INCOMPAT_64BIT)
    v |= (uint64_t)read_le32(sb, 344) << 32;
  return v;
}

// Needs a shift of at most 6, giving 1024 to 65536 bytes; the callers check that first.
uint32_t ext_block_size(const uint8_t *sb) { return (uint32_t)1024 << read_le32(sb, 24); }

int ext_kind(const uint8_t *sb) {
  const uint32_t compat = read_le32(sb, 92), incompat = read_le32(sb, 96), ro_compat = read_le32(sb, 100);
  // The ext4 marks are tested first, because an ext4 volume usually has the journal bit of ext3 as
  // well.
  if ((ro_compat & 0x78) != 0 || (incompat & (0x80 | 0x100)) != 0)
    return UP_EXT4;
  if (compat & 0x04)
    return UP_EXT3;
  return UP_EXT2;
}

} // namespace

int test_EXT2(const uint8_t *sb, size_t len, partition *p, int) {
  if (len < SB_SIZE || read_le16(sb, 56) != 0xEF53)
    return 1;
  const uint64_t blocks = ext_blocks(sb);
  if (ext_free_blocks(sb) > blocks || read_le32(sb, 16) > read_le32(sb, 0))
    return 1;
  if (read_le16(sb, 60) > 3 || read_le16(sb, 58) > 3)
    return 1;
  // The shift limit must hold before ext_block_size is called below, and blocks per group must not
  // be zero because recover_EXT2 divides by it.
  if (blocks == 0 || read_le32(sb, 24) > 6 || read_le32(sb, 32) == 0)
    return 1;
  // Makes the product in the next test, and later in recover_EXT2, fit 64 bits.
  if (blocks > UINT64_MAX / ext_block_size(sb))
    return 1;
  // A part_size of 0 means the size is not known yet, and the comparison is left out.
  if (p != nullptr && p->part_size != 0 && blocks * ext_block_size(sb) > p->part_size)
    return 1;
  if (p != nullptr)
    p->upart_type = ext_kind(sb);
  return 0;
}

void set_EXT2_info(const uint8_t *sb, size_t len, partition *p, int verbose) {
  p->fsname[0] = '\0';
  if (len < SB_SIZE || read_le32(sb, 24) > 6)
    return;
  p->blocksize = ext_block_size(sb);
  const char *name = p->upart_type == UP_EXT4 ? "ext4" : p->upart_type == UP_EXT3 ? "ext3" : "ext2";
  const uint32_t incompat = read_le32(sb, 96), ro_compat = read_le32(sb, 100);
  const unsigned group = read_le16(sb, 90);
  std::snprintf(p->info, sizeof(p->info), "%s blocksize=%u%s%s%s%s%s", name, p->blocksize,
                (ro_compat & RO_COMPAT_LARGE_FILE) ? " Large_file" : "",
                (ro_compat & RO_COMPAT_SPARSE_SUPER) ? " Sparse_SB" : "",
                (incompat & INCOMPAT_RECOVER) ? " Recover" : "", (incompat & INCOMPAT_JOURNAL_DEV) ? " Journal_dev" : "",
                group != 0 ? " Backup_SB" : "");
  if (group != 0 && verbose > 0)
    log_msg(LOG_WARNING, "\nblock_group_nr %u\n", group);
  set_part_name(p, sb + 120, 16);
}

int check_EXT2(disk *d, partition *p, int verbose) {
  uint8_t sb[SB_SIZE];
  if (!disk_read_exact(d, sb, sizeof(sb), p->part_offset + 1024))
    return 1;
  if (test_EXT2(sb, sizeof(sb), p, verbose) != 0)
    return 1;
  set_EXT2_info(sb, sizeof(sb), p, verbose);
  return 0;
}

int recover_EXT2(disk *, const uint8_t *sb, size_t len, partition *p, int verbose) {
  if (test_EXT2(sb, len, p, verbose) != 0)
    return 1;
  const uint64_t blocks = ext_blocks(sb);
  const uint32_t bsize = ext_block_size(sb);
  const unsigned group = read_le16(sb, 90);
  const uint32_t per_group = read_le32(sb, 32);
  if (verbose > 0) {
    const uint64_t first = read_le32(sb, 20);
    // Rounds up: 100000 blocks counted from block 1 at 8192 per group make 13 groups.
    const uint64_t groups = blocks > first ? (blocks - first + per_group - 1) / per_group : 0;
    log_msg(LOG_INFO,
            "recover_EXT2: s_block_group_nr=%u/%u, s_mnt_count=%u/%u, s_blocks_per_group=%u, s_inodes_per_group=%u\n",
            group, (unsigned)groups, read_le16(sb, 52), read_le16(sb, 54), per_group, read_le32(sb, 40));
    log_msg(LOG_INFO, "recover_EXT2: s_blocksize=%u\n", bsize);
    log_msg(LOG_INFO, "recover_EXT2: s_blocks_count %lu\n", (unsigned long)blocks);
    log_msg(LOG_INFO, "recover_EXT2: part_size %lu\n", (unsigned long)(blocks * bsize));
  }
  if (group != 0) {
    const uint64_t sb_block = (uint64_t)group * per_group + read_le32(sb, 20);
    // part_offset comes in as the place of the copy itself. Group 1 with 32768 blocks per group
    // and 4096-byte blocks lies 134217728 bytes in, which is taken off to reach the start; a
    // distance beyond part_offset would put the start before the disk.
    const uint64_t distance = sb_block * bsize;
    if (distance > p->part_offset) {
      log_msg(LOG_ERROR, "recover_EXT2: part_offset problem\n");
      return 1;
    }
    p->part_offset -= distance;
    p->sb_offset = distance;
    log_msg(LOG_WARNING, "recover_EXT2: \"e2fsck -b %lu -B %u device\" may be needed\n", (unsigned long)sb_block,
            bsize);
  } else {
    p->sb_offset = 0;
  }
  set_EXT2_info(sb, len, p, verbose);
  set_linux_codes(p);
  p->part_size = blocks * bsize;
  std::memcpy(p->part_guid, sb + 104, 16);
  p->sb_origin_offset = 1024;
  p->sb_size = 1024;
  return 0;
}
