// Data definition files: "DDF" and a version byte 3, 4 or 5 open them.
// Nothing in the first bytes gives the file's length: a candidate runs to the next recognised header
// or the size limit.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {

const uint8_t signature_0[] = {0x44, 0x44, 0x46, 0x03};
const uint8_t signature_1[] = {0x44, 0x44, 0x46, 0x04};
const uint8_t signature_2[] = {0x44, 0x44, 0x46, 0x05};

int header_check_ddf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "ddf";
  return 1;
}

void register_ddf(format_stats_t *stats) {
  add_header_check(0, signature_0, sizeof(signature_0), header_check_ddf, stats);
  add_header_check(0, signature_1, sizeof(signature_1), header_check_ddf, stats);
  add_header_check(0, signature_2, sizeof(signature_2), header_check_ddf, stats);
}

} // namespace

const format_descriptor_t format_ddf = {
    .extension = "ddf",
    .description = "Btrieve / Pervasive data definition file",
    .register_checks = register_ddf};
