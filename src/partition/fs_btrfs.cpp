// btrfs recognition: superblock at 64 KiB.
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

constexpr size_t SB_SIZE = 4096;
constexpr uint64_t SB_PLACE = 65536;

// Info, block size and label. The superblock records its own offset from the device start; a copy whose
// offset is not 64 KiB is one of the backups (at 64 MiB, 256 GiB).
void set_btrfs_info(const uint8_t *sb, partition *p) {
  p->fsname[0] = '\0';
  p->blocksize = read_le32(sb, 233);
  std::snprintf(p->info, sizeof(p->info), "btrfs blocksize=%u%s", p->blocksize,
                read_le64(sb, 48) != SB_PLACE ? " Backup superblock" : "");
  set_part_name(p, sb + 299, 256);
}

} // namespace

int test_btrfs(disk *, const uint8_t *sb, size_t len, partition *p, int) {
  if (len < SB_SIZE || std::memcmp(sb + 64, "_BHRfS_M", 8) != 0 || read_le32(sb, 233) == 0)
    return 1;
  if (p != nullptr)
    p->upart_type = UP_BTRFS;
  return 0;
}

int check_btrfs(disk *d, partition *p, int verbose) {
  uint8_t sb[SB_SIZE];
  if (!disk_read_exact(d, sb, sizeof(sb), p->part_offset + SB_PLACE))
    return 1;
  if (test_btrfs(d, sb, sizeof(sb), p, verbose) != 0)
    return 1;
  set_btrfs_info(sb, p);
  return 0;
}

int recover_btrfs(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose) {
  if (test_btrfs(d, sb, len, p, verbose) != 0)
    return 1;
  p->part_size = read_le64(sb, 209);
  p->sb_origin_offset = SB_PLACE;
  p->sb_offset = 0;
  p->sb_size = SB_SIZE;
  set_linux_codes(p);
  set_btrfs_info(sb, p);
  if (verbose > 0)
    log_msg(LOG_INFO, "recover_btrfs: part_size %lu\n", (unsigned long)p->part_size);
  return 0;
}
