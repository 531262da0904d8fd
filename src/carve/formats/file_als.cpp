// Ableton Live sets of the binary kind: five fixed bytes open them.
// Nothing in the first bytes gives the file's length: a candidate runs to the next recognised header
// or the size limit.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {

const uint8_t signature_0[] = {0xAB, 0x1E, 0x56, 0x78, 0x03};

int header_check_als(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "als";
  return 1;
}

void register_als(format_stats_t *stats) {
  add_header_check(0, signature_0, sizeof(signature_0), header_check_als, stats);
}

} // namespace

const format_descriptor_t format_als = {
    .extension = "als",
    .description = "Ableton Live Sets",
    .max_size = 104857600ULL,
    .register_checks = register_als};
