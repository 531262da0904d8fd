// cramfs recognition: superblock at +0, or at +512 behind a boot block.
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

// Recognises cramfs by one magic number and takes its label and image size from the superblock.
// check_cramfs looks in both places on the disk; recover_cramfs works on a superblock in memory
// and records it as standing at the start of the partition.
constexpr size_t SB_SIZE = 512;
constexpr uint32_t CRAMFS_MAGIC = 0x28CD3D45;

void set_cramfs_info(const uint8_t *sb, partition *p) {
  p->fsname[0] = '\0';
  std::snprintf(p->info, sizeof(p->info), "cramfs");
  set_part_name(p, sb + 48, 16);
}

} // namespace

int test_cramfs(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose) {
  // 64 bytes reach to the end of the last field used, the 16-byte name at offset 48.
  if (len < 64 || read_le32(sb, 0) != CRAMFS_MAGIC)
    return 1;
  if (p != nullptr) {
    p->upart_type = UP_CRAMFS;
    log_position(d, p, verbose, "\ncramfs Marker at %u/%u/%u\n");
  }
  return 0;
}

int check_cramfs(disk *d, partition *p, int verbose) {
  uint8_t sb[SB_SIZE];
  for (uint64_t place : {(uint64_t)512, (uint64_t)0}) {
    // An unreadable place is skipped, since the other may still hold the superblock.
    if (!disk_read_exact(d, sb, sizeof(sb), p->part_offset + place))
      continue;
    if (test_cramfs(d, sb, sizeof(sb), p, verbose) == 0) {
      set_cramfs_info(sb, p);
      return 0;
    }
  }
  return 1;
}

int recover_cramfs(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose) {
  if (test_cramfs(d, sb, len, p, verbose) != 0)
    return 1;
  p->part_size = read_le32(sb, 4); // image size in bytes
  p->sb_origin_offset = 0;
  p->sb_offset = 0;
  p->sb_size = 64;
  set_linux_codes(p);
  set_cramfs_info(sb, p);
  return 0;
}
