// ext2/ext3/ext4 file systems.
//
// The superblock (1024 bytes, 1024 bytes from the start of the file system, with backups at the
// start of some block groups) carries the counts that tie it together: blocks and inodes, blocks
// and inodes per group, the block size as a power of two, the magic 53 EF at 56. Two descriptors
// use it: one records every superblock met at a block start and every directory block (its "."
// and ".." entries) as structure; the other recovers a whole file system from its start, whose
// length is the block count times the block size.
#include <cstdint>
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

constexpr uint32_t kIncompat64Bit = 0x80;
constexpr uint32_t kRoCompatBigalloc = 0x200;

// The superblock's fields that the checks use.
struct superblock {
  uint64_t blocks;
  uint32_t block_size;
  uint16_t group_nr;
  int64_t wtime;
};

// Reads and checks a superblock; false when its counts do not agree.
bool read_superblock(const uint8_t *sb, superblock *out) {
  const uint32_t inodes = read_le32(sb, 0);
  const uint32_t log_block = read_le32(sb, 24);
  const uint32_t first_data_block = read_le32(sb, 20);
  const uint32_t blocks_per_group = read_le32(sb, 32);
  const uint32_t inodes_per_group = read_le32(sb, 40);
  const uint32_t rev = read_le32(sb, 76);
  if (log_block > 6 || rev > 1 || read_le16(sb, 58) > 7 || read_le16(sb, 60) < 1 || read_le16(sb, 60) > 3 ||
      read_le32(sb, 72) > 4)
    return false;
  const uint32_t block_size = 1024u << log_block;
  // Block 0 holds the boot area and the superblock when blocks are 1 KiB; the superblock is in
  // block 0 otherwise.
  if (first_data_block != (log_block == 0 ? 1u : 0u))
    return false;
  uint64_t blocks = read_le32(sb, 4);
  if (read_le32(sb, 96) & kIncompat64Bit)
    blocks |= (uint64_t)read_le32(sb, 0x150) << 32;
  // ext4 counts at most 2^48 blocks.
  if (inodes == 0 || blocks <= first_data_block || blocks >> 48 != 0 || blocks_per_group == 0 || inodes_per_group == 0)
    return false;
  if (inodes_per_group > 8 * block_size || read_le32(sb, 16) > inodes)
    return false;
  if ((read_le32(sb, 100) & kRoCompatBigalloc) == 0 && blocks_per_group > 8 * block_size)
    return false;
  // Every group has the same number of inodes.
  const uint64_t groups = (blocks - first_data_block + blocks_per_group - 1) / blocks_per_group;
  if ((uint64_t)inodes_per_group * groups != inodes)
    return false;
  if (rev == 1) {
    const unsigned inode_size = read_le16(sb, 88);
    if (inode_size < 128 || inode_size > block_size || (inode_size & (inode_size - 1)) != 0 ||
        read_le32(sb, 84) < 11)
      return false;
  }
  out->blocks = blocks;
  out->block_size = block_size;
  out->group_nr = read_le16(sb, 90);
  out->wtime = read_le32(sb, 48);
  return true;
}

int header_check_ext2_sb(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                         const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  // A file system being recovered holds its own superblock and backups.
  if (current != nullptr && current->stats != nullptr && current->stats->format == &format_ext2_fs)
    return 0;
  superblock sb{};
  if (buffer_size < 1024 || !read_superblock(buffer, &sb))
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "ext";
  new_record->mtime = sb.wtime;
  return 1;
}

// A directory block: the "." entry (12 bytes, type directory) at 0 and the ".." entry at 12, both
// naming a non-zero inode; the ".." record runs at least 12 bytes, in steps of 4.
int header_check_ext2_dir(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                          const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  if (current != nullptr && current->stats != nullptr && current->stats->format == &format_ext2_fs)
    return 0;
  const unsigned parent_length = read_le16(buffer, 16);
  if (read_le32(buffer, 0) == 0 || read_le32(buffer, 12) == 0 || parent_length < 12 || parent_length % 4 != 0 ||
      buffer[18] != 2 || buffer[19] != 2 || std::memcmp(buffer + 20, "..\0\0", 4) != 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "ext";
  return 1;
}

// A whole file system from its start: the primary superblock (group 0) at 1024.
int header_check_ext2_fs(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                         const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  superblock sb{};
  if (buffer_size < 2048 || !read_superblock(buffer + 1024, &sb) || sb.group_nr != 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "ext";
  new_record->mtime = sb.wtime;
  new_record->expected_size = sb.blocks * sb.block_size;
  new_record->data_check = data_check_size;
  return 1;
}

void register_ext2_sb(format_stats_t *stats) {
  static const uint8_t magic[] = {0x53, 0xEF};
  static const uint8_t directory[] = {0x0C, 0x00, 0x01, 0x02, 0x2E, 0x00, 0x00, 0x00};
  add_header_check(56, magic, sizeof(magic), header_check_ext2_sb, stats);
  add_header_check(4, directory, sizeof(directory), header_check_ext2_dir, stats);
}

void register_ext2_fs(format_stats_t *stats) {
  static const uint8_t magic[] = {0x53, 0xEF};
  add_header_check(1080, magic, sizeof(magic), header_check_ext2_fs, stats);
}

} // namespace

const format_descriptor_t format_ext2_sb = {
    .extension = "ext",
    .description = "ext2/ext3/ext4 Superblock",
    .recover = 0,
    .register_checks = register_ext2_sb};
const format_descriptor_t format_ext2_fs = {
    .extension = "ext",
    .description = "ext2/ext3/ext4 Filesystem",
    .max_size = 0ULL,
    .enabled_by_default = 0,
    .register_checks = register_ext2_fs};
