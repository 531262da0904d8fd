// System V release 4 file-system recognition: superblock at +512, either byte order.
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

// Recognises System V release 4 superblocks and computes size and block size in whichever byte
// order they were written. The magic serves both as signature and as byte-order mark, so the field
// readers decode it anew on each call and need no stored state.
constexpr size_t SB_SIZE = 512;
constexpr uint32_t SYSV4_MAGIC = 0xFD187E20;

// False means little-endian only once test_sysv has accepted the buffer; an unrelated buffer also
// gives false.
bool sysv_big(const uint8_t *sb) { return read_be32(sb, 504) == SYSV4_MAGIC; }

uint32_t sysv_u32(const uint8_t *sb, size_t off) { return sysv_big(sb) ? read_be32(sb, off) : read_le32(sb, off); }

// Block size from the type field: 1 = 512, 2 = 1024, 3 = 2048 bytes.
uint32_t sysv_block_size(const uint8_t *sb) {
  const uint32_t type = sysv_u32(sb, 508);
  // Type 2 gives 512 << 1 = 1024. Other types give 0, which also makes the size in recover_sysv 0
  // while the superblock still counts as recognised.
  return type >= 1 && type <= 3 ? 512u << (type - 1) : 0;
}

void set_sysv_info(const uint8_t *sb, partition *p) {
  p->fsname[0] = '\0';
  p->blocksize = sysv_block_size(sb);
  std::snprintf(p->info, sizeof(p->info), "SysV4");
}

} // namespace

int test_sysv(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose) {
  if (len < SB_SIZE || (read_le32(sb, 504) != SYSV4_MAGIC && read_be32(sb, 504) != SYSV4_MAGIC))
    return 1;
  if (p != nullptr) {
    p->upart_type = UP_SYSV4;
    log_position(d, p, verbose, "\nSYSV4 Marker at %u/%u/%u\n");
  }
  return 0;
}

int check_sysv(disk *d, partition *p, int verbose) {
  uint8_t sb[SB_SIZE];
  if (!disk_read_exact(d, sb, sizeof(sb), p->part_offset + 512))
    return 1;
  if (test_sysv(d, sb, sizeof(sb), p, verbose) != 0)
    return 1;
  set_sysv_info(sb, p);
  return 0;
}

int recover_sysv(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose) {
  if (test_sysv(d, sb, len, p, verbose) != 0)
    return 1;
  // The block count is widened first, as the product can exceed 32 bits.
  p->part_size = (uint64_t)sysv_u32(sb, 4) * sysv_block_size(sb);
  p->sb_origin_offset = 512;
  p->sb_offset = 0;
  p->sb_size = SB_SIZE;
  set_sysv_info(sb, p);
  return 0;
}
