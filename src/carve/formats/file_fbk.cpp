// Navision backups: the text "TableData " opens them.
// Nothing in the first bytes gives the file's length: a candidate runs to the next recognised header
// or the size limit.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {

const uint8_t signature_0[] = {0x54, 0x61, 0x62, 0x6C, 0x65, 0x44, 0x61, 0x74, 0x61, 0x20};

int header_check_fbk(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "fbk";
  return 1;
}

void register_fbk(format_stats_t *stats) {
  add_header_check(0, signature_0, sizeof(signature_0), header_check_fbk, stats);
}

} // namespace

const format_descriptor_t format_fbk = {
    .extension = "fbk",
    .description = "Navision backup",
    .register_checks = register_fbk};
