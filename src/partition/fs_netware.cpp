// NetWare partition recognition: header at +0.
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {
// Recognises a NetWare partition by the 12-byte signature at its start and, on recovery, takes its
// size from the header; no label is read, so both texts are left empty.
constexpr size_t HDR_SIZE = 512;
} // namespace

int test_netware(const uint8_t *buf, size_t len, partition *p) {
  // Requiring 24 bytes also covers the 4-byte size field that recover_netware reads at byte 20.
  if (len < 24 || std::memcmp(buf, "Nw_PaRtItIoN", 12) != 0)
    return 1;
  if (p != nullptr)
    p->upart_type = UP_NETWARE;
  return 0;
}

int check_netware(disk *d, partition *p, int) {
  uint8_t buf[HDR_SIZE];
  if (!disk_read_exact(d, buf, sizeof(buf), p->part_offset))
    return 1;
  if (test_netware(buf, sizeof(buf), p) != 0)
    return 1;
  p->fsname[0] = '\0';
  p->info[0] = '\0';
  return 0;
}

int recover_netware(disk *d, const uint8_t *buf, size_t len, partition *p, int) {
  if (test_netware(buf, len, p) != 0)
    return 1;
  p->part_type_i386 = 0x65;
  // The header counts disk sectors: 2048 of 512 bytes give 1048576.
  p->part_size = (uint64_t)read_le32(buf, 20) * d->sector_size;
  p->sb_origin_offset = 0;
  p->sb_offset = 0;
  p->sb_size = HDR_SIZE;
  p->fsname[0] = '\0';
  p->info[0] = '\0';
  return 0;
}
