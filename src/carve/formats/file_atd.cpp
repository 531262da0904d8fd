// Absolute Database files: a sixteen-character tag (with a zero for the O) opens them.
// Nothing in the first bytes gives the file's length: a candidate runs to the next recognised header
// or the size limit.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {

const uint8_t signature_0[] = {0x41, 0x42, 0x53, 0x30, 0x4C, 0x55, 0x54, 0x45, 0x44, 0x41, 0x54, 0x41, 0x42, 0x41, 0x53, 0x45};

int header_check_atd(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "atd";
  return 1;
}

void register_atd(format_stats_t *stats) {
  add_header_check(0, signature_0, sizeof(signature_0), header_check_atd, stats);
}

} // namespace

const format_descriptor_t format_atd = {
    .extension = "atd",
    .description = "Absolute Database",
    .register_checks = register_atd};
