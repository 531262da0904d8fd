// BeFS recognition: superblock at +512.
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

// Recognises BeFS by three magic numbers and a block shift within limits. check_BeFS reads the
// superblock itself, while recover_BeFS is handed one and also derives the partition's size and
// type. Both go through test_BeFS before set_BeFS_info, whose shift relies on the range enforced
// there.
constexpr size_t SB_SIZE = 512;

void set_BeFS_info(const uint8_t *sb, partition *p) {
  p->fsname[0] = '\0';
  p->blocksize = (uint32_t)1 << read_le32(sb, 44);
  std::snprintf(p->info, sizeof(p->info), "BeFS blocksize=%u", p->blocksize);
  set_part_name(p, sb, 32);
}

} // namespace

int test_BeFS(disk *, const uint8_t *sb, size_t len, partition *p, int) {
  if (len < SB_SIZE || read_le32(sb, 32) != 0x42465331 || read_le32(sb, 68) != 0xDD121031 ||
      read_le32(sb, 112) != 0x15B6830E)
    return 1;
  // Block sizes are 1 KiB to 64 KiB.
  if (read_le32(sb, 44) < 9 || read_le32(sb, 44) > 16)
    return 1;
  // p may be null when only the yes or no answer is wanted.
  if (p != nullptr)
    p->upart_type = UP_BEFS;
  return 0;
}

int check_BeFS(disk *d, partition *p, int verbose) {
  uint8_t sb[SB_SIZE];
  if (!disk_read_exact(d, sb, sizeof(sb), p->part_offset + 512))
    return 1;
  if (test_BeFS(d, sb, sizeof(sb), p, verbose) != 0)
    return 1;
  set_BeFS_info(sb, p);
  return 0;
}

int recover_BeFS(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose) {
  if (test_BeFS(d, sb, len, p, verbose) != 0)
    return 1;
  const unsigned shift = read_le32(sb, 44);
  const uint64_t blocks = read_le64(sb, 48);
  // Keeps the shift below from overflowing; with shift 11, 1000 blocks give 2048000 bytes.
  if (blocks > (UINT64_MAX >> shift))
    return 1;
  p->part_size = blocks << shift;
  p->sb_origin_offset = 512;
  p->sb_offset = 0;
  p->sb_size = SB_SIZE;
  p->part_type_i386 = 0xEB;
  set_BeFS_info(sb, p);
  return 0;
}
