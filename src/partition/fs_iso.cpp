// ISO 9660 recognition: the primary volume descriptor at 32 KiB.
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

// Recognises ISO 9660 by a type byte of 1 and "CD001" at the start of the descriptor 32 KiB into
// the partition. The volume and block sizes are used only if their little- and big-endian copies
// agree. If they differ, recognition still succeeds, with a plain "ISO" description and, in
// recover_ISO, a size of 0.
constexpr size_t VD_MIN = 256;   // the fields used end at 132
constexpr size_t VD_SIZE = 2048;
constexpr uint64_t VD_PLACE = 32768;

// Both-endian fields: the two copies agree on a sound descriptor.
bool iso_sizes_agree(const uint8_t *vd) {
  return read_le32(vd, 80) == read_be32(vd, 84) && read_le16(vd, 128) == read_be16(vd, 130);
}

} // namespace

int test_ISO(const uint8_t *vd, size_t len, partition *p) {
  if (len < VD_MIN || vd[0] != 0x01 || std::memcmp(vd + 1, "CD001", 5) != 0)
    return 1;
  if (p != nullptr)
    p->upart_type = UP_ISO;
  return 0;
}

void set_ISO_info(const uint8_t *vd, size_t len, partition *p) {
  p->fsname[0] = '\0';
  if (len < VD_MIN)
    return;
  if (iso_sizes_agree(vd)) {
    p->blocksize = read_le16(vd, 128);
    std::snprintf(p->info, sizeof(p->info), "ISO9660 blocksize=%u", p->blocksize);
  } else {
    std::snprintf(p->info, sizeof(p->info), "ISO");
  }
  // The 32-byte volume name is taken even when the sizes disagree.
  set_part_name(p, vd + 40, 32);
}

int check_ISO(disk *d, partition *p, int) {
  uint8_t vd[VD_SIZE];
  if (!disk_read_exact(d, vd, sizeof(vd), p->part_offset + VD_PLACE))
    return 1;
  if (test_ISO(vd, sizeof(vd), p) != 0)
    return 1;
  set_ISO_info(vd, sizeof(vd), p);
  return 0;
}

int recover_ISO(disk *, const uint8_t *vd, size_t len, partition *p, int) {
  if (test_ISO(vd, len, p) != 0)
    return 1;
  // Block count times block size: 350000 blocks of 2048 bytes give 716800000.
  p->part_size = iso_sizes_agree(vd) ? (uint64_t)read_le32(vd, 80) * read_le16(vd, 128) : 0;
  p->sb_origin_offset = VD_PLACE;
  p->sb_offset = 0;
  p->sb_size = VD_SIZE;
  set_ISO_info(vd, len, p);
  return 0;
}
