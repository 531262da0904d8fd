// UFS1/UFS2 recognition: superblock at 8 KiB (UFS2 usually at 64 KiB), either byte order.
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

// Recognises UFS1 and UFS2 superblocks in either byte order and computes the size from the
// fragment count. ufs_kind does the validation and yields the kind that test_ufs stores in
// upart_type; version-dependent fields and texts are then chosen by that kind. The byte order is
// worked out from the magic again at each field read.
constexpr size_t SB_SIZE = 2048;
constexpr size_t SB_MIN = 1536; // the fields used end before 1536
constexpr uint32_t UFS1_MAGIC = 0x011954;
constexpr uint32_t UFS2_MAGIC = 0x19540119;

bool ufs_big(const uint8_t *sb) {
  const uint32_t m = read_be32(sb, 1372);
  return m == UFS1_MAGIC || m == UFS2_MAGIC;
}
uint32_t ufs_u32(const uint8_t *sb, size_t off) { return ufs_big(sb) ? read_be32(sb, off) : read_le32(sb, off); }
uint64_t ufs_u64(const uint8_t *sb, size_t off) { return ufs_big(sb) ? read_be64(sb, off) : read_le64(sb, off); }
bool ufs_is_v2(int kind) { return kind == UP_UFS2 || kind == UP_UFS2_LE; }

// The kind of a superblock, 0 when it is not one; the fragment size is the allocation unit.
int ufs_kind(const uint8_t *sb, size_t len) {
  if (len < SB_MIN)
    return 0;
  int kind;
  // Big-endian is tried first, in agreement with ufs_big, so the kind and the field readers cannot
  // disagree on byte order.
  if (read_be32(sb, 1372) == UFS1_MAGIC)
    kind = UP_UFS;
  else if (read_be32(sb, 1372) == UFS2_MAGIC)
    kind = UP_UFS2;
  else if (read_le32(sb, 1372) == UFS1_MAGIC)
    kind = UP_UFS_LE;
  else if (read_le32(sb, 1372) == UFS2_MAGIC)
    kind = UP_UFS2_LE;
  else
    return 0;
  const uint32_t fsize = ufs_u32(sb, 52);
  // Accepts 512, 1024, 2048 and 4096. This also guarantees a non-zero divisor in recover_ufs.
  if (fsize < 512 || fsize > 4096 || (fsize & (fsize - 1)) != 0)
    return 0;
  return kind;
}

void set_ufs_info(const uint8_t *sb, partition *p) {
  p->fsname[0] = '\0';
  p->blocksize = ufs_u32(sb, 52);
  std::snprintf(p->info, sizeof(p->info), "%s blocksize=%u", ufs_is_v2(p->upart_type) ? "UFS2" : "UFS1",
                p->blocksize);
  if (ufs_is_v2(p->upart_type))
    set_part_name(p, sb + 680, 32);
}

} // namespace

int test_ufs(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose) {
  const int kind = ufs_kind(sb, len);
  if (kind == 0)
    return 1;
  if (p != nullptr) {
    p->upart_type = kind;
    log_position(d, p, verbose, ufs_is_v2(kind) ? "\nUFS2 Marker at %u/%u/%u\n" : "\nUFS Marker at %u/%u/%u\n");
  }
  return 0;
}

int check_ufs(disk *d, partition *p, int verbose) {
  uint8_t sb[SB_SIZE];
  for (uint64_t place : {(uint64_t)8192, (uint64_t)65536}) {
    // A failed read, for instance past the end of a small disk, moves on to the next place instead
    // of ending the search.
    if (!disk_read_exact(d, sb, sizeof(sb), p->part_offset + place))
      continue;
    if (test_ufs(d, sb, sizeof(sb), p, verbose) == 0) {
      set_ufs_info(sb, p);
      return 0;
    }
  }
  return 1;
}

int recover_ufs(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose) {
  if (test_ufs(d, sb, len, p, verbose) != 0)
    return 1;
  // UFS2 keeps a 64-bit fragment count at 1080, UFS1 a 32-bit one at 36.
  const uint64_t frags = ufs_is_v2(p->upart_type) ? ufs_u64(sb, 1080) : ufs_u32(sb, 36);
  const uint32_t fsize = ufs_u32(sb, 52);
  // A count too large for a 64-bit byte size yields 0, not a wrapped product.
  p->part_size = frags < UINT64_MAX / fsize ? frags * fsize : 0;
  // The buffer does not tell where it was read from, so the place is taken from the kind.
  p->sb_origin_offset = ufs_is_v2(p->upart_type) ? 65536 : 8192;
  p->sb_offset = 0;
  p->sb_size = SB_SIZE;
  set_ufs_info(sb, p);
  return 0;
}
