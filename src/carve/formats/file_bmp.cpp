// Windows and OS/2 bitmaps.
//
// A bitmap starts with a 14-byte file header: "BM", the file size (little-endian 32-bit), two
// reserved 16-bit words that are always zero, and the offset of the pixel data. The DIB header
// follows at 14 and begins with its own size, which names its version: 12 (OS/2 1.x core header),
// 40 (Windows info header), 52 and 56 (info header with the RGB(A) masks), 64 (OS/2 2.x), 108 (V4)
// or 124 (V5). The file size gives the candidate's exact length.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

bool dib_header_size_known(uint32_t size) {
  switch (size) {
  case 12:
  case 40:
  case 52:
  case 56:
  case 64:
  case 108:
  case 124:
    return true;
  default:
    return false;
  }
}

int header_check_bmp(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size; // the 18 bytes read lie well inside any buffer
  (void)safe_header_only;
  (void)current;
  // Cheapest first: the reserved words, then the DIB header size (its three high bytes are zero
  // for every known version).
  if (read_le32(buffer, 6) != 0)
    return 0;
  if (buffer[15] != 0 || buffer[16] != 0 || buffer[17] != 0 || !dib_header_size_known(buffer[14]))
    return 0;
  const uint32_t file_size = read_le32(buffer, 2);
  const uint32_t pixel_offset = read_le32(buffer, 10);
  if (file_size <= 64 || file_size <= pixel_offset)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "bmp";
  new_record->expected_size = file_size;
  new_record->data_check = data_check_size;
  return 1;
}

void register_bmp(format_stats_t *stats) {
  static const uint8_t bmp_header[2] = {'B', 'M'};
  add_header_check(0, bmp_header, sizeof(bmp_header), header_check_bmp, stats);
}

} // namespace

const format_descriptor_t format_bmp = {
    .extension = "bmp", .description = "BMP bitmap image", .register_checks = register_bmp};
