// Cubase song files (.all): an eight-byte binary header opens them.
// Nothing in the first bytes gives the file's length: a candidate runs to the next recognised header
// or the size limit.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {

const uint8_t signature_0[] = {0x00, 0x00, 0x00, 0x48, 0x00, 0x00, 0x06, 0x04};

int header_check_all(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "all";
  return 1;
}

void register_all(format_stats_t *stats) {
  add_header_check(0, signature_0, sizeof(signature_0), header_check_all, stats);
}

} // namespace

const format_descriptor_t format_all = {
    .extension = "all",
    .description = "Cubase Song file: .all",
    .max_size = 52428800ULL,
    .register_checks = register_all};
