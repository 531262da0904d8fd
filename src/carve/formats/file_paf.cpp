// Personal Ancestral File databases (.paf).
//
// The header "500", "500" and "PAF" (zero-separated) is all the carver knows of the layout:
// the candidate runs to the next header.
#include "carve/formats/format_list.h"

namespace {

void register_paf(format_stats_t *stats);

} // namespace

const format_descriptor_t format_paf = {
    .extension = "paf", .description = "Personal Ancestral File", .register_checks = register_paf};

namespace {

int header_check_paf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "paf";
  return 1;
}

const uint8_t sig_paf[11] = {0x35, 0x30, 0x30, 0x00, 0x35, 0x30, 0x30, 0x00, 0x50, 0x41, 0x46};

void register_paf(format_stats_t *stats) { add_header_check(0, sig_paf, 11, header_check_paf, stats); }

} // namespace
