// PCF graphics files open with the tag "PCFFGRA4"; the picture data that follow carry no overall
// length.
#include "carve/formats/format_list.h"

namespace {

const uint8_t pzf_signature[8] = {0x50, 0x43, 0x46, 0x46, 0x47, 0x52, 0x41, 0x34};

// The signature is all the layout makes certain; the candidate runs to the next header.
int header_check_pzf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "pzf";
  return 1;
}

void register_pzf(format_stats_t *stats) {
  add_header_check(0, pzf_signature, sizeof(pzf_signature), header_check_pzf, stats);
}

} // namespace

const format_descriptor_t format_pzf = {.extension = "pzf", .description = "PC Paintbrush / PCF graphics",
                                        .register_checks = register_pzf};
