// Windows icons holding one picture.
//
// A 6-byte directory header (reserved 0, type 1, image count) is followed by one 16-byte entry
// per picture: width, height, colour count, a reserved byte, planes, bits per pixel, the size of
// the picture data and its offset from the file start. With a single picture the file ends where
// that picture's data ends.
#include <cstdint>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_ico(format_stats_t *stats);
}

const format_descriptor_t format_ico = {
    .extension = "ico", .description = "Windows icon", .register_checks = register_ico};

namespace {

int header_check_ico(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 22)
    return 0;
  const uint8_t width = buffer[6];
  const uint8_t height = buffer[7];
  const uint16_t planes = read_le16(buffer, 10);
  const uint16_t bit_count = read_le16(buffer, 12);
  const uint32_t size = read_le32(buffer, 14);
  const uint32_t offset = read_le32(buffer, 18);
  if (width != height || width < 16)
    return 0;
  if (buffer[9] != 0 && buffer[9] != 255)
    return 0;
  if (planes > 1)
    return 0;
  if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 16 && bit_count != 32)
    return 0;
  if (offset < 22 || size == 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_ico.extension;
  new_record->expected_size = (uint64_t)offset + size;
  new_record->data_check = data_check_size;
  return 1;
}

// Reserved 0, type 1 (icon), one picture.
const uint8_t ico_signature[6] = {0x00, 0x00, 0x01, 0x00, 0x01, 0x00};

void register_ico(format_stats_t *stats) {
  add_header_check(0, ico_signature, sizeof(ico_signature), header_check_ico, stats);
}

} // namespace
