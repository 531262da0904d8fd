// Presto house planner files: after a 2500-byte leading area, the version record 00 00 01 "8.0" 00
// 02 05 03. The plan data carry no overall length.
#include "carve/formats/format_list.h"

namespace {

const uint8_t pzh_signature[10] = {0x00, 0x00, 0x01, 0x38, 0x2E, 0x30, 0x00, 0x02, 0x05, 0x03};

// The signature is all the layout makes certain; the candidate runs to the next header.
int header_check_pzh(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "pzh";
  return 1;
}

void register_pzh(format_stats_t *stats) {
  add_header_check(2500, pzh_signature, sizeof(pzh_signature), header_check_pzh, stats);
}

} // namespace

const format_descriptor_t format_pzh = {.extension = "pzh", .description = "Presto house planner",
                                        .register_checks = register_pzh};
