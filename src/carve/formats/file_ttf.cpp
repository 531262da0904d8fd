// TrueType fonts (and OpenType fonts with TrueType outlines).
//
// The font starts with the version 0x00010000, the number of tables (big-endian 16-bit at 4) and
// three fields derived from it: searchRange = 16 * the largest power of two not above the table
// count, entrySelector = log2 of that power, rangeShift = 16 * count - searchRange. A table
// directory of 16-byte records follows (tag, checksum, offset, length). Every table starts on a
// 4-byte boundary and is padded to one, so the font ends at the furthest table end rounded up to 4.
#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

bool tag_char(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

int header_check_ttf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  const unsigned tables = read_be16(buffer, 4);
  if (tables == 0 || 12 + 16 * tables > buffer_size)
    return 0;
  unsigned power = 1;
  unsigned log2 = 0;
  while (power * 2 <= tables) {
    power *= 2;
    log2++;
  }
  if (read_be16(buffer, 6) != 16 * power || read_be16(buffer, 8) != log2 ||
      read_be16(buffer, 10) != 16 * tables - 16 * power)
    return 0;
  const uint64_t directory_end = 12 + 16 * (uint64_t)tables;
  uint64_t end = directory_end;
  for (unsigned i = 0; i < tables; i++) {
    const uint8_t *entry = buffer + 12 + 16 * i;
    if (!tag_char(entry[0]) || !tag_char(entry[1]) || !tag_char(entry[2]) || !tag_char(entry[3]))
      return 0;
    const uint64_t offset = read_be32(entry, 8);
    const uint64_t length = read_be32(entry, 12);
    if (offset < directory_end || (offset & 3) != 0)
      return 0;
    if (offset + length > end)
      end = offset + length;
  }
  reset_carve_record(new_record);
  new_record->extension = "ttf";
  new_record->expected_size = (end + 3) & ~(uint64_t)3;
  new_record->data_check = data_check_size;
  return 1;
}

void register_ttf(format_stats_t *stats) {
  static const uint8_t ttf_header[5] = {0x00, 0x01, 0x00, 0x00, 0x00};
  add_header_check(0, ttf_header, sizeof(ttf_header), header_check_ttf, stats);
}

} // namespace

const format_descriptor_t format_ttf = {
    .extension = "ttf", .description = "TrueType font", .register_checks = register_ttf};
