// DBN files: a text line "File created on " and a date open them.
// Nothing in the first bytes gives the file's length: a candidate runs to the next recognised header
// or the size limit.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {

const uint8_t signature_0[] = {0x46, 0x69, 0x6C, 0x65, 0x20, 0x63, 0x72, 0x65, 0x61, 0x74, 0x65, 0x64, 0x20, 0x6F, 0x6E, 0x20};

int header_check_dbn(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "dbn";
  return 1;
}

void register_dbn(format_stats_t *stats) {
  add_header_check(0, signature_0, sizeof(signature_0), header_check_dbn, stats);
}

} // namespace

const format_descriptor_t format_dbn = {
    .extension = "dbn",
    .description = "Micrografx Designer / DBN file",
    .register_checks = register_dbn};
