// Papyrus word-processor documents ("PAP1").
//
// The 4-byte magic is all the carver knows of the layout: the candidate runs to the next header or
// to 1 MiB.
#include "carve/formats/format_list.h"

namespace {

void register_pap(format_stats_t *stats);

} // namespace

const format_descriptor_t format_pap = {
    .extension = "pap", .description = "Papyrus word file", .max_size = 1048576ULL, .register_checks = register_pap};

namespace {

int header_check_pap(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "pap";
  return 1;
}

void register_pap(format_stats_t *stats) { add_header_check(0, "PAP1", 4, header_check_pap, stats); }

} // namespace
