// ISO 9660 CD-ROM images.
//
// The first 16 sectors (32 KiB) are the system area; the primary volume descriptor follows at
// 32768: type 1, "CD001", version 1. It holds its numbers twice, little-endian then big-endian:
// the volume space size (sectors) at 80 and the logical block size at 128. When both copies
// agree, their product is the image's length.
#include <cstdint>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_iso(format_stats_t *stats);
}

const format_descriptor_t format_iso = {
    .extension = "iso", .description = "ISO 9660 CD-ROM image", .register_checks = register_iso};

namespace {

constexpr unsigned descriptor_offset = 32768;
// The system area and the primary volume descriptor's sector.
constexpr unsigned min_length = descriptor_offset + 512;

int header_check_iso(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < min_length)
    return 0;
  const uint8_t *pvd = buffer + descriptor_offset;
  const uint32_t sectors_le = read_le32(pvd, 80);
  const uint32_t sectors_be = read_be32(pvd, 84);
  const uint16_t block_le = read_le16(pvd, 128);
  const uint16_t block_be = read_be16(pvd, 130);
  if (pvd[6] != 1)
    return 0; // descriptor version
  const bool agree = sectors_le == sectors_be && block_le == block_be;
  const uint64_t length = (uint64_t)sectors_le * block_le;
  if (agree && length < min_length)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_iso.extension;
  if (agree) {
    new_record->expected_size = length;
    new_record->data_check = data_check_size;
  }
  return 1;
}

const uint8_t iso_signature[6] = {0x01, 'C', 'D', '0', '0', '1'};

void register_iso(format_stats_t *stats) {
  add_header_check(descriptor_offset, iso_signature, sizeof(iso_signature), header_check_iso, stats);
}

} // namespace
