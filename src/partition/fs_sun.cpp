// Sun (x86 VTOC) disk label inside a partition: label at +512.
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {
// Recognises a Sun x86 label by two magic numbers and takes the partition size from its slice
// table. check_sun_i386 reads the label from disk, recover_sun_i386 gets it from the caller, and
// both rely on test_sun_i386 to reject short or foreign buffers.
constexpr size_t LABEL_SIZE = 512;
} // namespace

int test_sun_i386(disk *d, const uint8_t *label, size_t len, partition *p, int verbose) {
  if (len < LABEL_SIZE || read_le16(label, 508) != 0xDABE || read_le32(label, 12) != 0x600DDEEE)
    return 1;
  if (p != nullptr) {
    p->upart_type = UP_SUN;
    log_position(d, p, verbose, "\nSUN Marker at %u/%u/%u\n");
  }
  return 0;
}

int check_sun_i386(disk *d, partition *p, int verbose) {
  uint8_t label[LABEL_SIZE];
  if (!disk_read_exact(d, label, sizeof(label), p->part_offset + 512))
    return 1;
  if (test_sun_i386(d, label, sizeof(label), p, verbose) != 0)
    return 1;
  p->fsname[0] = '\0';
  // With an empty info text, partition_text leaves out its second line, size included.
  p->info[0] = '\0';
  return 0;
}

int recover_sun_i386(disk *d, const uint8_t *label, size_t len, partition *p, int verbose) {
  if (test_sun_i386(d, label, len, p, verbose) != 0)
    return 1;
  // Slice 2 describes the whole labelled area.
  const uint32_t sector = read_le16(label, 28) != 0 ? read_le16(label, 28) : 512;
  // Slice entries are 12 bytes long and start at 72, so the length of slice 2 is at 72 + 24 + 8 =
  // 104.
  p->part_size = (uint64_t)read_le32(label, 72 + 2 * 12 + 8) * sector;
  p->part_type_i386 = 0xBF;
  p->sb_origin_offset = 512;
  p->sb_offset = 0;
  p->sb_size = LABEL_SIZE;
  p->fsname[0] = '\0';
  p->info[0] = '\0';
  return 0;
}
