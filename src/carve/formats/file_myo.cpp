// MYO projects: the block "FC!DEF" at 2510.
//
// The marker is all the carver knows of the layout: the candidate runs to the next header.
#include "carve/formats/format_list.h"

namespace {

void register_myo(format_stats_t *stats);

} // namespace

const format_descriptor_t format_myo = {
    .extension = "myo", .description = "MYO/MovieMaker project", .register_checks = register_myo};

namespace {

int header_check_myo(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "myo";
  return 1;
}

const uint8_t sig_myo[6] = {'F', 'C', '!', 'D', 'E', 'F'};

void register_myo(format_stats_t *stats) { add_header_check(2510, sig_myo, 6, header_check_myo, stats); }

} // namespace
