// Disk-image backup archives (.tib): two header forms; the archive's length is kept at its end, not
// in the header.
#include "carve/formats/format_list.h"

namespace {

const uint8_t tib_signature1[4] = {0xB4, 0x6E, 0x68, 0x44};
const uint8_t tib_signature2[7] = {0xCE, 0x24, 0xB9, 0xA2, 0x20, 0x00, 0x00};

int header_check_tib(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = format_tib.extension;
  return 1;
}

void register_tib(format_stats_t *stats) {
  add_header_check(0, tib_signature1, sizeof(tib_signature1), header_check_tib, stats);
  add_header_check(0, tib_signature2, sizeof(tib_signature2), header_check_tib, stats);
}

} // namespace

const format_descriptor_t format_tib = {
    .extension = "tib",
    .description = "Acronis True Image backup",
    .register_checks = register_tib};
