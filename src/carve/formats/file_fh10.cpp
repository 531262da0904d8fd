// FreeHand 10 documents (".fh10").
//
// The document starts with a run of tagged header records ending in the text "FreeHand10"; its
// length is not in them.
#include "carve/formats/format_list.h"

namespace {

int header_check_fh10(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "fh10";
  return 1;
}

void register_fh10(format_stats_t *stats) {
  static const uint8_t fh10_signature[36] = {
      0x1C, 0x01, 0x00, 0x00, 0x02, 0x00, 0x04, 0x1C, 0x01, 0x14, 0x00, 0x02, 0x00, 0x14, 0x1C, 0x01, 0x16, 0x00,
      0x02, 0x00, 0x08, 0x1C, 0x01, 0x1E, 0x00, 0x0A, 0x46, 0x72, 0x65, 0x65, 0x48, 0x61, 0x6E, 0x64, 0x31, 0x30};
  add_header_check(0, fh10_signature, sizeof(fh10_signature), header_check_fh10, stats);
}

} // namespace

const format_descriptor_t format_fh10 = {.extension = "fh10",
                                         .description = "FreeHand 10",
                                         .register_checks = register_fh10};
