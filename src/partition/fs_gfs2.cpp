// GFS2 recognition: superblock at 64 KiB (big-endian fields).
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {
// Recognises a GFS2 superblock by two big-endian words, at offsets 0 and 16, and leaves the name
// and description empty. check_gfs2 reads the block 64 KiB into the partition, while recover_gfs2
// takes bytes already in memory and also fills in size, type codes and superblock location.
constexpr size_t SB_SIZE = 512;
constexpr uint64_t SB_PLACE = 65536;
} // namespace

int test_gfs2(const uint8_t *sb, size_t len, partition *p) {
  if (len < 24 || read_be32(sb, 0) != 0x01161970 || read_be32(sb, 16) != 100)
    return 1;
  if (p != nullptr)
    p->upart_type = UP_GFS2;
  return 0;
}

int check_gfs2(disk *d, partition *p, int) {
  uint8_t sb[SB_SIZE];
  if (!disk_read_exact(d, sb, sizeof(sb), p->part_offset + SB_PLACE))
    return 1;
  if (test_gfs2(sb, sizeof(sb), p) != 0)
    return 1;
  p->fsname[0] = '\0';
  p->info[0] = '\0';
  return 0;
}

int recover_gfs2(disk *d, const uint8_t *sb, size_t len, partition *p, int) {
  if (test_gfs2(sb, len, p) != 0)
    return 1;
  p->fsname[0] = '\0';
  p->info[0] = '\0';
  // No length is taken from the superblock; the size becomes one sector.
  p->part_size = d->sector_size;
  p->sb_origin_offset = SB_PLACE;
  p->sb_offset = 0;
  p->sb_size = SB_SIZE;
  set_linux_codes(p);
  return 0;
}
