// XFS recognition: superblock at the start of the volume (big-endian fields).
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

// Recognises XFS superblocks, tells their versions apart and computes the volume size. test_xfs
// cross-checks sizes against their stored logarithms before it sets upart_type, and the later
// steps count on those checks.
constexpr size_t SB_SIZE = 512;

void set_xfs_info(const uint8_t *sb, partition *p) {
  p->fsname[0] = '\0';
  p->blocksize = read_be32(sb, 4);
  const char *text;
  switch (p->upart_type) {
  case UP_XFS: text = "XFS <=6.1"; break;
  case UP_XFS2: text = "XFS 6.2 - attributes"; break;
  case UP_XFS3: text = "XFS 6.2 - new inode version"; break;
  default: text = "XFS 6.2+ - bitmap version"; break;
  }
  std::snprintf(p->info, sizeof(p->info), "%s blocksize=%u", text, p->blocksize);
  set_part_name(p, sb + 108, 12);
}

} // namespace

int test_xfs(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose) {
  if (len < SB_SIZE || std::memcmp(sb, "XFSB", 4) != 0)
    return 1;
  const unsigned blocklog = sb[120], sectlog = sb[121], inodelog = sb[122];
  // Bounds the shifts below: block size is a 32-bit field, the sector and inode sizes are 16-bit
  // ones.
  if (blocklog >= 32 || sectlog >= 16 || inodelog >= 16)
    return 1;
  // Each size must equal 1 shifted by its logarithm, so a blocklog of 12 requires a block size of
  // 4096.
  if (read_be32(sb, 4) != (uint32_t)1 << blocklog || read_be16(sb, 102) != 1u << sectlog ||
      read_be16(sb, 104) != 1u << inodelog)
    return 1;
  // The low four bits hold the version. Other numbers than 1 to 4 are logged and handled as 4
  // instead of being rejected.
  unsigned version = read_be16(sb, 100) & 0x0F;
  if (version < 1 || version > 4) {
    log_msg(LOG_ERROR, "Unknown XFS version %x\n", version);
    version = 4;
  }
  if (p != nullptr) {
    // Needs UP_XFS, UP_XFS2, UP_XFS3 and UP_XFS4 to be consecutive values in that order.
    p->upart_type = UP_XFS + (int)version - 1;
    log_position(d, p, verbose, "\nXFS Marker at %u/%u/%u\n");
  }
  return 0;
}

int check_xfs(disk *d, partition *p, int verbose) {
  uint8_t sb[SB_SIZE];
  if (!disk_read_exact(d, sb, sizeof(sb), p->part_offset))
    return 1;
  if (test_xfs(d, sb, sizeof(sb), p, verbose) != 0)
    return 1;
  set_xfs_info(sb, p);
  return 0;
}

int recover_xfs(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose) {
  if (test_xfs(d, sb, len, p, verbose) != 0)
    return 1;
  if (verbose > 0)
    log_msg(LOG_INFO, "\nrecover_xfs\n");
  const uint64_t dblocks = read_be64(sb, 8);
  const uint32_t bsize = read_be32(sb, 4);
  // bsize cannot be zero here, as test_xfs matched it to a power of two. An overflowing size
  // rejects the volume, though upart_type has already been set.
  if (dblocks > UINT64_MAX / bsize)
    return 1;
  p->part_size = dblocks * bsize;
  p->sb_origin_offset = 0;
  p->sb_offset = 0;
  p->sb_size = 512;
  set_linux_codes(p);
  set_xfs_info(sb, p);
  return 0;
}
