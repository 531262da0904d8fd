// WBFS recognition: header at the start of the volume (big-endian sector count and shift).
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

// Recognises a WBFS header by its four-letter magic and derives the volume size from a sector
// count and a shift. As in the other recognisers, the check function reads from disk and the
// recover function works on a buffer it is given.
constexpr size_t HDR_SIZE = 1024;

void set_WBFS_info(partition *p) {
  p->fsname[0] = '\0';
  p->blocksize = 0;
  std::snprintf(p->info, sizeof(p->info), "WBFS");
}

} // namespace

int test_WBFS(const uint8_t *hdr, size_t len, partition *p) {
  if (len < 16 || std::memcmp(hdr, "WBFS", 4) != 0)
    return 1;
  if (p != nullptr)
    p->upart_type = UP_WBFS;
  return 0;
}

int check_WBFS(disk *d, partition *p, int) {
  uint8_t hdr[HDR_SIZE];
  if (!disk_read_exact(d, hdr, sizeof(hdr), p->part_offset))
    return 1;
  if (test_WBFS(hdr, sizeof(hdr), p) != 0)
    return 1;
  set_WBFS_info(p);
  return 0;
}

int recover_WBFS(disk *, const uint8_t *hdr, size_t len, partition *p, int) {
  if (test_WBFS(hdr, len, p) != 0)
    return 1;
  const unsigned shift = hdr[8];
  p->part_type_i386 = 0x07;
  // A count of 2097152 with shift 9 gives 1 GiB. The shift limit keeps a 32-bit count within 64
  // bits; a larger shift leaves the size at 0 but the volume still counts as recognised.
  p->part_size = shift < 32 ? (uint64_t)read_be32(hdr, 4) << shift : 0;
  p->sb_origin_offset = 0;
  p->sb_offset = 0;
  p->sb_size = 512;
  set_WBFS_info(p);
  return 0;
}
