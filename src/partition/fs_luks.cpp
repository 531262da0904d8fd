// LUKS recognition: header at +0 (big-endian fields).
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

// Recognises a LUKS header by its six-byte magic at the partition start, then describes it by
// version. check_LUKS keeps the partition size it was given, while recover_LUKS clears it before
// the description is built.
constexpr size_t HDR_SIZE = 512;
const uint8_t LUKS_MAGIC[6] = {'L', 'U', 'K', 'S', 0xBA, 0xBE};

void set_LUKS_info(const uint8_t *hdr, partition *p) {
  p->fsname[0] = '\0';
  const unsigned version = read_be16(hdr, 6);
  // Zero stands for an unknown size, so recover_LUKS gets this wording every time and check_LUKS
  // only when the caller's size is zero.
  if (p->part_size == 0)
    std::snprintf(p->info, sizeof(p->info), "LUKS %u (Data size unknown)", version);
  else
    std::snprintf(p->info, sizeof(p->info), "LUKS %u", version);
  if (version == 2)
    set_part_name(p, hdr + 24, 48); // the version-2 header carries a label
}

} // namespace

int test_LUKS(const uint8_t *hdr, size_t len, partition *p) {
  // 72 bytes is exactly where the version-2 label ends (24 + 48).
  if (len < 72 || std::memcmp(hdr, LUKS_MAGIC, 6) != 0)
    return 1;
  if (p != nullptr)
    p->upart_type = UP_LUKS;
  return 0;
}

int check_LUKS(disk *d, partition *p, int) {
  uint8_t hdr[HDR_SIZE];
  if (!disk_read_exact(d, hdr, sizeof(hdr), p->part_offset))
    return 1;
  if (test_LUKS(hdr, sizeof(hdr), p) != 0)
    return 1;
  set_LUKS_info(hdr, p);
  return 0;
}

int recover_LUKS(disk *, const uint8_t *hdr, size_t len, partition *p, int) {
  if (test_LUKS(hdr, len, p) != 0)
    return 1;
  // The header does not say how large the encrypted data is.
  p->part_size = 0;
  p->sb_origin_offset = 0;
  p->sb_offset = 0;
  p->sb_size = HDR_SIZE;
  set_linux_codes(p);
  set_LUKS_info(hdr, p);
  return 0;
}
