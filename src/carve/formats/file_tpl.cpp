// Photoshop tool presets (.tpl): "8BTP" and a zero version prefix.
#include "carve/formats/format_list.h"

namespace {

// Claims a file on seven bytes at offset 0, four letters and three zeros, without testing the rest
// of the block or setting a data check that would find the end.
const uint8_t tpl_signature[7] = {0x38, 0x42, 0x54, 0x50, 0x00, 0x00, 0x00};

int header_check_tpl(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = format_tpl.extension;
  return 1;
}

void register_tpl(format_stats_t *stats) {
  add_header_check(0, tpl_signature, sizeof(tpl_signature), header_check_tpl, stats);
}

} // namespace

// Fields not named here, such as max_size, take their default values.
const format_descriptor_t format_tpl = {
    .extension = "tpl",
    .description = "Photoshop tool presets",
    .register_checks = register_tpl};
