// Photoshop custom shape sets (.csh): "cush", the version 2 (big-endian 32-bit) and the number of
// shapes (big-endian 32-bit), which is at least one. The shapes follow one after the other with no
// total length in the header.
#include <cstdint>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

int header_check_csh(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  if (read_be32(buffer, 8) == 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "csh";
  return 1;
}

void register_csh(format_stats_t *stats) {
  static const uint8_t signature[] = {'c', 'u', 's', 'h', 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};
  add_header_check(0, signature, sizeof(signature), header_check_csh, stats);
}

} // namespace

const format_descriptor_t format_csh = {
    .extension = "csh",
    .description = "Photoshop custom shapes",
    .register_checks = register_csh};
