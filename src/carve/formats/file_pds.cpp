// Planetary Data System files with a binary record prefix before the "[HEADER]" label.
//
// The record prefix and the label name are all the carver checks: the candidate runs to the next
// header.
#include "carve/formats/format_list.h"

namespace {

void register_pds(format_stats_t *stats);

} // namespace

const format_descriptor_t format_pds = {
    .extension = "pds", .description = "PDS planetary data", .register_checks = register_pds};

namespace {

int header_check_pds(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "pds";
  return 1;
}

const uint8_t sig_pds[25] = {0x0C, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0x02, 0x00, 0x00, 0x04, 0x5B, 0x48, 0x45, 0x41, 0x44, 0x45, 0x52, 0x5D};

void register_pds(format_stats_t *stats) { add_header_check(0, sig_pds, 25, header_check_pds, stats); }

} // namespace
