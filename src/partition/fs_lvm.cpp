// LVM1 physical-volume header at +0 and LVM2 label at +512.
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

// Recognises two generations of LVM physical volume: LVM1 by a header at the partition start, LVM2
// by a label 512 bytes in. LVM1 has a short magic, so test_LVM backs it with range checks on
// several fields, while LVM2 relies on its longer type string and a bounded header offset. Both
// recover functions share the same type codes and take the size from the metadata.
constexpr size_t LVM1_SIZE = 1024;
constexpr size_t LVM2_SIZE = 512;

void set_lvm_codes(partition *p) {
  p->part_type_i386 = 0x8E;
  p->part_type_sun = 0x8E;
}

} // namespace

int test_LVM(disk *d, const uint8_t *pv, size_t len, partition *p, int verbose) {
  // 468 bytes cover the fields read below, the last of which ends at 464.
  if (len < 468 || pv[0] != 'H' || pv[1] != 'M')
    return 1;
  const unsigned version = read_le16(pv, 2);
  if (version != 1 && version != 2)
    return 1;
  const uint32_t status = read_le32(pv, 436), allocatable = read_le32(pv, 440);
  const uint32_t lv_cur = read_le32(pv, 448), pe_size = read_le32(pv, 452);
  const uint32_t pe_total = read_le32(pv, 456), pe_allocated = read_le32(pv, 460);
  if (status > 1 || (allocatable != 0 && allocatable != 2) || lv_cur > 256)
    return 1;
  // The 65 bytes from 172 must contain a terminator, so an unterminated name is rejected.
  if (memchr(pv + 172, 0, 65) == nullptr) // volume-group name of at most 64 characters
    return 1;
  // The extent size is in 512-byte sectors, a multiple of 16 from 8 KiB (16) to 16 GiB
  // (0x2000000). Zero passes the remainder test and is caught by the lower bound.
  if (pe_size % 16 != 0 || pe_size < 16 || pe_size > 0x2000000 || pe_allocated > pe_total)
    return 1;
  if (p != nullptr) {
    p->upart_type = UP_LVM;
    log_position(d, p, verbose, "\nLVM magic value at %u/%u/%u\n");
  }
  return 0;
}

int check_LVM(disk *d, partition *p, int verbose) {
  uint8_t pv[LVM1_SIZE];
  if (!disk_read_exact(d, pv, sizeof(pv), p->part_offset))
    return 1;
  if (test_LVM(d, pv, sizeof(pv), p, verbose) != 0)
    return 1;
  p->fsname[0] = '\0';
  std::snprintf(p->info, sizeof(p->info), "LVM");
  return 0;
}

int recover_LVM(disk *d, const uint8_t *pv, size_t len, partition *p, int verbose) {
  if (test_LVM(d, pv, len, p, verbose) != 0)
    return 1;
  p->part_size = (uint64_t)read_le32(pv, 444) * 512;
  p->sb_origin_offset = 0;
  p->sb_offset = 0;
  p->sb_size = LVM1_SIZE;
  set_lvm_codes(p);
  p->fsname[0] = '\0';
  std::snprintf(p->info, sizeof(p->info), "LVM");
  return 0;
}

int test_LVM2(disk *d, const uint8_t *label, size_t len, partition *p, int verbose) {
  // The word at 20 is the offset of the physical-volume header from the label start. At 400 or
  // less, the 40 bytes needed from it end by 440, inside the 512-byte label sector.
  if (len < 32 || std::memcmp(label + 24, "LVM2 001", 8) != 0 || read_le32(label, 20) > 400)
    return 1;
  if (p != nullptr) {
    p->upart_type = UP_LVM2;
    log_position(d, p, verbose, "\nLVM2 magic value at %u/%u/%u\n");
  }
  return 0;
}

int check_LVM2(disk *d, partition *p, int verbose) {
  uint8_t label[LVM2_SIZE];
  if (!disk_read_exact(d, label, sizeof(label), p->part_offset + 512))
    return 1;
  if (test_LVM2(d, label, sizeof(label), p, verbose) != 0)
    return 1;
  p->fsname[0] = '\0';
  std::snprintf(p->info, sizeof(p->info), "LVM2");
  return 0;
}

int recover_LVM2(disk *d, const uint8_t *label, size_t len, partition *p, int verbose) {
  if (test_LVM2(d, label, len, p, verbose) != 0)
    return 1;
  // The physical-volume header: its UUID (32 bytes), then the device size in bytes.
  const size_t hdr = read_le32(label, 20);
  // The length is checked again because the test accepts buffers from 32 bytes up. With a header
  // offset of 32 the size is read at 64 and needs 72 bytes; a shorter buffer gives 0.
  p->part_size = hdr + 40 <= len ? read_le64(label, hdr + 32) : 0;
  p->sb_origin_offset = 512;
  p->sb_offset = 0;
  p->sb_size = LVM2_SIZE;
  set_lvm_codes(p);
  p->fsname[0] = '\0';
  std::snprintf(p->info, sizeof(p->info), "LVM2");
  return 0;
}
