// ZFS recognition: the boot-block header at 8 KiB.
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

// Recognises a ZFS boot-block header from its magic and version. The size is not derived from it,
// so recover_ZFS records the place of the header and leaves the partition size at 0.
constexpr size_t HDR_SIZE = 512;
constexpr uint64_t HDR_PLACE = 8192;

void set_ZFS_info(const uint8_t *hdr, partition *p) {
  p->fsname[0] = '\0';
  // Leaves blocksize as the caller had it.
  std::snprintf(p->info, sizeof(p->info), "ZFS %lu (Data size unknown)", (unsigned long)read_le32(hdr, 4));
}

} // namespace

int test_ZFS(const uint8_t *hdr, size_t len, partition *p) {
  // Exactly one version number is accepted, so the info text shows 757 for a recognised header.
  if (len < 8 || read_le32(hdr, 0) != 0xB007B10C || read_le32(hdr, 4) != 757)
    return 1;
  if (p != nullptr)
    p->upart_type = UP_ZFS;
  return 0;
}

int check_ZFS(disk *d, partition *p, int) {
  uint8_t hdr[HDR_SIZE];
  if (!disk_read_exact(d, hdr, sizeof(hdr), p->part_offset + HDR_PLACE))
    return 1;
  if (test_ZFS(hdr, sizeof(hdr), p) != 0)
    return 1;
  set_ZFS_info(hdr, p);
  return 0;
}

int recover_ZFS(disk *, const uint8_t *hdr, size_t len, partition *p, int) {
  if (test_ZFS(hdr, len, p) != 0)
    return 1;
  p->part_size = 0;
  p->sb_origin_offset = HDR_PLACE;
  p->sb_offset = 0;
  p->sb_size = HDR_SIZE;
  set_linux_codes(p);
  set_ZFS_info(hdr, p);
  return 0;
}
