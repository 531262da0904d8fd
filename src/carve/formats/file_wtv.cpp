// Windows Recorded TV (.wtv): the container's 16-byte header GUID.
#include "carve/formats/format_list.h"

namespace {

// Registers a sixteen-byte signature at offset 0; the check adds no test and no length, and only
// labels the new record.
const uint8_t wtv_signature[16] = {0xB7, 0xD8, 0x00, 0x20, 0x37, 0x49, 0xDA, 0x11, 0xA6, 0x4E, 0x00, 0x07, 0xE9, 0x5E, 0xAD, 0x8D};

int header_check_wtv(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  // The extension comes from the descriptor defined at the end, so the check and the descriptor
  // cannot disagree about it.
  new_record->extension = format_wtv.extension;
  return 1;
}

void register_wtv(format_stats_t *stats) {
  add_header_check(0, wtv_signature, sizeof(wtv_signature), header_check_wtv, stats);
}

} // namespace

const format_descriptor_t format_wtv = {
    .extension = "wtv",
    .description = "Windows Recorded TV",
    .register_checks = register_wtv};
