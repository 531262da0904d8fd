// WordPerfect backup files: "WPB2" and four zero bytes.
#include "carve/formats/format_list.h"

namespace {

// Registers an eight-byte signature at offset 0 and takes the candidate without looking further
// into the buffer, setting just its extension.
const uint8_t wpb_signature[8] = {0x57, 0x50, 0x42, 0x32, 0x00, 0x00, 0x00, 0x00};

int header_check_wpb(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = format_wpb.extension;
  return 1;
}

void register_wpb(format_stats_t *stats) {
  // sizeof counts the four zero bytes too, giving 8; passing 4 would let ordinary text that begins
  // with the same letters through.
  add_header_check(0, wpb_signature, sizeof(wpb_signature), header_check_wpb, stats);
}

} // namespace

const format_descriptor_t format_wpb = {
    .extension = "wpb",
    .description = "WordPerfect backup",
    .register_checks = register_wpb};
