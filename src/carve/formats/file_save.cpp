// Saved game files: an 8-byte preamble, then the UTF-16LE text "ACII". The game state that follows
// carries no overall length.
#include "carve/formats/format_list.h"

namespace {

const uint8_t save_signature[8] = {0x41, 0x00, 0x43, 0x00, 0x49, 0x00, 0x49, 0x00};

// The signature is all the layout makes certain; the candidate runs to the next header.
int header_check_save(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "save";
  return 1;
}

void register_save(format_stats_t *stats) {
  add_header_check(8, save_signature, sizeof(save_signature), header_check_save, stats);
}

} // namespace

const format_descriptor_t format_save = {.extension = "save", .description = "Saved game file",
                                         .register_checks = register_save};
