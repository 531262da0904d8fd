// Engine-management calibration files (.xfi): ", Fuel Air Spark Technologies   " at 16.
#include "carve/formats/format_list.h"

namespace {

// Accepts a candidate on 32 fixed bytes at offset 16 alone: the registered check adds no test of
// its own and sets no expected size or data check.
const uint8_t xfi_signature[32] = {0x2C, 0x20, 0x46, 0x75, 0x65, 0x6C, 0x20, 0x41, 0x69, 0x72, 0x20, 0x53, 0x70, 0x61, 0x72, 0x6B, 0x20, 0x54, 0x65, 0x63, 0x68, 0x6E, 0x6F, 0x6C, 0x6F, 0x67, 0x69, 0x65, 0x73, 0x20, 0x20, 0x20};

int header_check_xfi(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = format_xfi.extension;
  return 1;
}

void register_xfi(format_stats_t *stats) {
  // The match covers bytes 16 to 47, the three trailing spaces included, so text with other
  // padding there does not match.
  add_header_check(16, xfi_signature, sizeof(xfi_signature), header_check_xfi, stats);
}

} // namespace

const format_descriptor_t format_xfi = {
    .extension = "xfi",
    .description = "Fuel Air Spark Technologies xfi",
    .register_checks = register_xfi};
