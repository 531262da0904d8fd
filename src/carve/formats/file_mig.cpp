// MIG data files ("1giM", version 2).
//
// The magic and version are all the carver knows of the layout: the candidate runs to the next
// header.
#include "carve/formats/format_list.h"

namespace {

void register_mig(format_stats_t *stats);

} // namespace

const format_descriptor_t format_mig = {
    .extension = "mig", .description = "Mindjet/MIG data", .register_checks = register_mig};

namespace {

int header_check_mig(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "mig";
  return 1;
}

const uint8_t sig_mig[8] = {0x31, 0x67, 0x69, 0x4D, 0x02, 0x00, 0x00, 0x00};

void register_mig(format_stats_t *stats) { add_header_check(0, sig_mig, 8, header_check_mig, stats); }

} // namespace
