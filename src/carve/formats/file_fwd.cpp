// Training data files ("FRWD0120").
//
// The 8-byte magic with its version is all the carver knows of the layout: the candidate runs to
// the next header.
#include "carve/formats/format_list.h"

namespace {

void register_fwd(format_stats_t *stats);

} // namespace

const format_descriptor_t format_fwd = {
    .extension = "fwd", .description = "Garmin / Frwd training data", .register_checks = register_fwd};

namespace {

int header_check_fwd(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "fwd";
  return 1;
}

const uint8_t sig_fwd[8] = {'F', 'R', 'W', 'D', '0', '1', '2', '0'};

void register_fwd(format_stats_t *stats) { add_header_check(0, sig_fwd, 8, header_check_fwd, stats); }

} // namespace
