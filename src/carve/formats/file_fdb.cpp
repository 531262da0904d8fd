// Database files with seven fixed bytes at offset 5.
// Nothing in the first bytes gives the file's length: a candidate runs to the next recognised header
// or the size limit.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {

const uint8_t signature_0[] = {0x00, 0x00, 0x00, 0x5C, 0xA0, 0x83, 0x02};

int header_check_fdb(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "fdb";
  return 1;
}

void register_fdb(format_stats_t *stats) {
  add_header_check(5, signature_0, sizeof(signature_0), header_check_fdb, stats);
}

} // namespace

const format_descriptor_t format_fdb = {
    .extension = "fdb",
    .description = "Firebird/InterBase database",
    .register_checks = register_fdb};
