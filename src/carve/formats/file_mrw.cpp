// Minolta raw pictures (.mrw).
//
// The file starts with the block "\0MRM": a big-endian 32-bit length and, inside, further blocks
// of the same shape: "\0PRD" (picture dimensions), "\0TTW" (a TIFF structure with the Exif data),
// "\0WBG", "\0RIF", "\0PAD". The raw sensor data follow the MRM block at 8 + its length. The PRD
// block gives their size: its data hold an 8-byte version, the sensor height and width (16-bit at
// 8 and 10), the picture height and width, the bits stored per pixel (12 packed or 16, byte 16),
// the bits per pixel (byte 17) and the storage method (byte 18: 0x52 unpacked, 0x59 packed).
#include <cstdint>
#include <cstring>

#include "carve/format_registry.h"
#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_mrw(format_stats_t *stats);
}

const format_descriptor_t format_mrw = {
    .extension = "mrw", .description = "Minolta raw picture", .register_checks = register_mrw};

namespace {

int header_check_mrw(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 64)
    return 0;
  const uint32_t mrm_length = read_be32(buffer, 4);
  // The first block inside is PRD, 24 bytes of data.
  if (std::memcmp(buffer + 8, "\0PRD", 4) != 0 || read_be32(buffer, 12) != 24 || mrm_length < 32)
    return 0;
  const uint8_t *prd = buffer + 16;
  const uint16_t height = read_be16(prd, 8);
  const uint16_t width = read_be16(prd, 10);
  const uint8_t bits_stored = prd[16];
  const uint8_t storage = prd[18];
  if (height == 0 || width == 0 || (bits_stored != 12 && bits_stored != 16) || (storage != 0x52 && storage != 0x59))
    return 0;
  int64_t mtime = 0;
  // Walk the blocks inside MRM for the TIFF structure.
  const uint64_t mrm_end = 8 + (uint64_t)mrm_length;
  for (uint64_t at = 8; at + 8 <= mrm_end && at + 8 <= buffer_size;) {
    const uint64_t length = read_be32(buffer, at + 4);
    if (buffer[at] != 0)
      break;
    if (std::memcmp(buffer + at, "\0TTW", 4) == 0) {
      if (at + 8 + length <= buffer_size)
        mtime = exif_date(buffer + at + 8, length);
      break;
    }
    at += 8 + length;
  }
  reset_carve_record(new_record);
  new_record->extension = format_mrw.extension;
  new_record->mtime = mtime;
  new_record->expected_size = mrm_end + (uint64_t)height * width * bits_stored / 8;
  new_record->data_check = data_check_size;
  return 1;
}

const uint8_t mrm[4] = {0x00, 'M', 'R', 'M'};

void register_mrw(format_stats_t *stats) { add_header_check(0, mrm, sizeof(mrm), header_check_mrw, stats); }

} // namespace
