// Licom-APS drawings and tool files: a text line names the kind of file.
// Nothing in the first bytes gives the file's length: a candidate runs to the next recognised header
// or the size limit.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {

const uint8_t signature_0[] = {0x4C, 0x69, 0x63, 0x6F, 0x6D, 0x2D, 0x41, 0x50, 0x53, 0x20, 0x46, 0x69, 0x6C, 0x65, 0x20, 0x56};
const uint8_t signature_1[] = {0x4C, 0x69, 0x63, 0x6F, 0x6D, 0x2D, 0x41, 0x50, 0x53, 0x20, 0x54, 0x6F, 0x6F, 0x6C, 0x20, 0x46, 0x69, 0x6C, 0x65, 0x20};

int header_check_amd(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "amd";
  return 1;
}

void register_amd(format_stats_t *stats) {
  add_header_check(0, signature_0, sizeof(signature_0), header_check_amd, stats);
  add_header_check(0, signature_1, sizeof(signature_1), header_check_amd, stats);
}

} // namespace

const format_descriptor_t format_amd = {
    .extension = "amd",
    .description = "Alphacam / Licom-APS drawing",
    .register_checks = register_amd};
