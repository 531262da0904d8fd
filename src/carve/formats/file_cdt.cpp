// Concept documents and CorelDRAW templates with the "CONCEPT" mark at 12 (".cdt").
//
// The header has no length field: a candidate runs to the next header.
#include "carve/formats/format_list.h"

namespace {

int header_check_cdt(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "cdt";
  return 1;
}

void register_cdt(format_stats_t *stats) {
  static const uint8_t cdt_signature[7] = {0x43, 0x4F, 0x4E, 0x43, 0x45, 0x50, 0x54};
  add_header_check(12, cdt_signature, sizeof(cdt_signature), header_check_cdt, stats);
}

} // namespace

const format_descriptor_t format_cdt = {.extension = "cdt",
                                        .description = "CorelDRAW template / Concept document",
                                        .register_checks = register_cdt};
