// GEN2 XFI configuration files ("JLGEN2XFI").
//
// The 9-byte magic is all the carver knows of the layout: the candidate runs to the next header.
#include "carve/formats/format_list.h"

namespace {

void register_gct(format_stats_t *stats);

} // namespace

const format_descriptor_t format_gct = {
    .extension = "gct", .description = "GEN2 XFI configuration", .register_checks = register_gct};

namespace {

int header_check_gct(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "gct";
  return 1;
}

const uint8_t sig_gct[9] = {'J', 'L', 'G', 'E', 'N', '2', 'X', 'F', 'I'};

void register_gct(format_stats_t *stats) { add_header_check(0, sig_gct, 9, header_check_gct, stats); }

} // namespace
