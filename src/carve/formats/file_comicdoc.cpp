// Comic Life documents: the tag "fLmC0001" opens them.
// Nothing in the first bytes gives the file's length: a candidate runs to the next recognised header
// or the size limit.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {

const uint8_t signature_0[] = {0x66, 0x4C, 0x6D, 0x43, 0x30, 0x30, 0x30, 0x31};

int header_check_comicdoc(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "comicdoc";
  return 1;
}

void register_comicdoc(format_stats_t *stats) {
  add_header_check(0, signature_0, sizeof(signature_0), header_check_comicdoc, stats);
}

} // namespace

const format_descriptor_t format_comicdoc = {
    .extension = "comicdoc",
    .description = "Comic Life document",
    .register_checks = register_comicdoc};
