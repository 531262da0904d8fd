// Wink tutorial projects: "RPKWI" 02.
#include "carve/formats/format_list.h"

namespace {

// Registers a six-byte signature at offset 0, with a check that returns 1 whatever the buffer
// holds, so the signature carries the whole decision.
const uint8_t wnk_signature[6] = {0x52, 0x50, 0x4B, 0x57, 0x49, 0x02};

int header_check_wnk(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = format_wnk.extension;
  return 1;
}

void register_wnk(format_stats_t *stats) {
  // The length passed is 6, so the closing 02 is part of the signature, not just the five letters.
  add_header_check(0, wnk_signature, sizeof(wnk_signature), header_check_wnk, stats);
}

} // namespace

const format_descriptor_t format_wnk = {
    .extension = "wnk",
    .description = "Wink tutorial",
    .register_checks = register_wnk};
