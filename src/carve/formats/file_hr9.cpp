// Heredis genealogy databases (.hr9).
//
// The 17-byte magic (C0 DE CA FE, four zeros, "Heredis", 99 20) is all the carver knows of the
// layout: the candidate runs to the next header.
#include "carve/formats/format_list.h"

namespace {

void register_hr9(format_stats_t *stats);

} // namespace

const format_descriptor_t format_hr9 = {
    .extension = "hr9", .description = "Heredis genealogy", .register_checks = register_hr9};

namespace {

int header_check_hr9(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "hr9";
  return 1;
}

const uint8_t sig_hr9[17] = {0xC0, 0xDE, 0xCA, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x48,
                             0x65, 0x72, 0x65, 0x64, 0x69, 0x73, 0x99, 0x20};

void register_hr9(format_stats_t *stats) { add_header_check(0, sig_hr9, 17, header_check_hr9, stats); }

} // namespace
