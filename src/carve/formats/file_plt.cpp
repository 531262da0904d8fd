// Gerber GRAPHIX ADVANTAGE plot files.
//
// After two bytes the file names the program that wrote it; that name is all the carver checks:
// the candidate runs to the next header.
#include "carve/formats/format_list.h"

namespace {

void register_plt(format_stats_t *stats);

} // namespace

const format_descriptor_t format_plt = {
    .extension = "plt", .description = "Gerber plot file", .register_checks = register_plt};

namespace {

int header_check_plt(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "plt";
  return 1;
}

const uint8_t sig_plt[44] = {'G', 'e', 'r', 'b', 'e', 'r', ' ', 'S', 'c', 'i', 'e', 'n', 't', 'i', 'f',
                             'i', 'c', ' ', 'P', 'r', 'o', 'd', 'u', 'c', 't', 's', ' ', 'G', 'R', 'A',
                             'P', 'H', 'I', 'X', ' ', 'A', 'D', 'V', 'A', 'N', 'T', 'A', 'G', 'E'};

void register_plt(format_stats_t *stats) { add_header_check(2, sig_plt, 44, header_check_plt, stats); }

} // namespace
