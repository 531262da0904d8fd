// FATX (Xbox) recognition: header at +0.
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

// Recognises a FATX volume by the four characters at the partition start. check_FATX reads the
// header itself, recover_FATX works on bytes the caller already holds; both return 0 on a match
// and 1 otherwise.
constexpr size_t HDR_SIZE = 4096;

void set_FATX_info(partition *p) {
  p->fsname[0] = '\0';
  std::snprintf(p->info, sizeof(p->info), "FATX");
}

} // namespace

int test_FATX(const uint8_t *buf, size_t len, partition *p) {
  if (len < 16 || std::memcmp(buf, "FATX", 4) != 0)
    return 1;
  if (p != nullptr)
    p->upart_type = UP_FATX;
  return 0;
}

int check_FATX(disk *d, partition *p, int) {
  uint8_t buf[HDR_SIZE];
  if (!disk_read_exact(d, buf, sizeof(buf), p->part_offset))
    return 1;
  if (test_FATX(buf, sizeof(buf), p) != 0)
    return 1;
  set_FATX_info(p);
  return 0;
}

int recover_FATX(disk *, const uint8_t *buf, size_t len, partition *p, int) {
  if (test_FATX(buf, len, p) != 0)
    return 1;
  p->part_type_xbox = 1;
  // The count at offset 8 is in 512-byte units. Widening before the multiplication keeps counts
  // from 0x800000 up from wrapping at 4 GiB.
  p->part_size = (uint64_t)read_le32(buf, 8) * 512;
  p->sb_origin_offset = 0;
  p->sb_offset = 0;
  p->sb_size = HDR_SIZE;
  set_FATX_info(p);
  return 0;
}
