// Windows Live Messenger log (.sqm): an "MSQMx" header; its records carry no total length, so
// the candidate runs to the next header or the size limit.
#include "carve/formats/format_list.h"

namespace {

const uint8_t sqm_signature[6] = {0x4D, 0x53, 0x51, 0x4D, 0x78, 0x00};

int header_check_sqm(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = format_sqm.extension;
  return 1;
}

void register_sqm(format_stats_t *stats) {
  add_header_check(0, sqm_signature, sizeof(sqm_signature), header_check_sqm, stats);
}

} // namespace

const format_descriptor_t format_sqm = {
    .extension = "sqm",
    .description = "Windows Live Messenger Log File",
    .max_size = 104857600ULL,
    .register_checks = register_sqm};
