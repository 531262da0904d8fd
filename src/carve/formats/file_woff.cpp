// WOFF web fonts (version 1).
//
// The 44-byte header holds "wOFF", the flavour of the packed font (0x00010000 for TrueType
// outlines, "OTTO" for CFF, "true"), the total file length (big-endian 32-bit at 8), the table count
// (16-bit at 12), a reserved zero (14) and the uncompressed font size (16); a 20-byte directory
// record follows per table. The length field is the exact file length.
#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

int header_check_woff(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  (void)buffer_size;
  const uint32_t flavour = read_be32(buffer, 4);
  if (flavour != 0x00010000 && flavour != 0x4F54544F /* OTTO */ && flavour != 0x74727565 /* true */)
    return 0;
  const uint32_t length = read_be32(buffer, 8);
  const unsigned tables = read_be16(buffer, 12);
  if (tables == 0 || read_be16(buffer, 14) != 0 || length < 44 + 20 * tables)
    return 0;
  // The uncompressed font holds at least its own 12-byte header and 16-byte records.
  if (read_be32(buffer, 16) < 12 + 16 * tables)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "woff";
  new_record->expected_size = length;
  new_record->data_check = data_check_size;
  return 1;
}

void register_woff(format_stats_t *stats) { add_header_check(0, "wOFF", 4, header_check_woff, stats); }

} // namespace

const format_descriptor_t format_woff = {
    .extension = "woff", .description = "Web Open Font Format", .register_checks = register_woff};
