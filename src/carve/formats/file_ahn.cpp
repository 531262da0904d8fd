// Ahnenblatt genealogy files: the program's name stands at offset 8, after the file's own leading
// bytes.
// Nothing in the first bytes gives the file's length: a candidate runs to the next recognised header
// or the size limit.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {

const uint8_t signature_0[] = {0x41, 0x48, 0x4E, 0x45, 0x4E, 0x42, 0x4C, 0x41, 0x54, 0x54};

int header_check_ahn(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "ahn";
  return 1;
}

void register_ahn(format_stats_t *stats) {
  add_header_check(8, signature_0, sizeof(signature_0), header_check_ahn, stats);
}

} // namespace

const format_descriptor_t format_ahn = {
    .extension = "ahn",
    .description = "Ahnenblatt genealogy",
    .register_checks = register_ahn};
