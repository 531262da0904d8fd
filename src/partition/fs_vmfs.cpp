// VMFS recognition: volume header at 1 MiB.
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

// Recognises a VMFS volume header and reports its version and size. check_VMFS reads the header at
// HDR_PLACE, recover_VMFS takes it from the caller, and test_VMFS guards both.
constexpr size_t HDR_SIZE = 1024;
constexpr uint64_t HDR_PLACE = 1024 * 1024;

void set_VMFS_info(const uint8_t *hdr, partition *p) {
  p->fsname[0] = '\0';
  p->blocksize = 0;
  std::snprintf(p->info, sizeof(p->info), "VMFS %lu", (unsigned long)read_le32(hdr, 4));
}

} // namespace

int test_VMFS(const uint8_t *hdr, size_t len, partition *p) {
  // The minimum of 520 bytes covers the 8-byte size at 512 that recover_VMFS reads. Versions above
  // 20 are refused, which weeds out chance matches of the magic.
  if (len < 520 || read_le32(hdr, 0) != 0xC001D00D || read_le32(hdr, 4) > 20)
    return 1;
  if (p != nullptr)
    p->upart_type = UP_VMFS;
  return 0;
}

int check_VMFS(disk *d, partition *p, int) {
  uint8_t hdr[HDR_SIZE];
  if (!disk_read_exact(d, hdr, sizeof(hdr), p->part_offset + HDR_PLACE))
    return 1;
  if (test_VMFS(hdr, sizeof(hdr), p) != 0)
    return 1;
  set_VMFS_info(hdr, p);
  return 0;
}

int recover_VMFS(disk *, const uint8_t *hdr, size_t len, partition *p, int) {
  if (test_VMFS(hdr, len, p) != 0)
    return 1;
  p->part_type_i386 = 0xFB;
  // The field is used as a byte count, without scaling.
  p->part_size = read_le64(hdr, 512);
  p->sb_origin_offset = HDR_PLACE;
  p->sb_offset = 0;
  p->sb_size = HDR_SIZE;
  set_VMFS_info(hdr, p);
  return 0;
}
