// FontLab font sources (.vfb): 1A "WLF10" 03 00.
#include "carve/formats/format_list.h"

namespace {

// Registers one eight-byte signature at offset 0 and accepts what is found by it: the check reads
// nothing from the buffer and only fills the new record with the descriptor's extension.
const uint8_t vfb_signature[8] = {0x1A, 0x57, 0x4C, 0x46, 0x31, 0x30, 0x03, 0x00};

int header_check_vfb(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  // No expected size or data check is set after the reset, because nothing here yields a length.
  reset_carve_record(new_record);
  new_record->extension = format_vfb.extension;
  return 1;
}

void register_vfb(format_stats_t *stats) {
  add_header_check(0, vfb_signature, sizeof(vfb_signature), header_check_vfb, stats);
}

} // namespace

const format_descriptor_t format_vfb = {
    .extension = "vfb",
    .description = "FontLab font",
    .register_checks = register_vfb};
