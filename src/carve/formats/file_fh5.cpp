// FreeHand 5 documents (".fh5"): "AGD1" and the bytes BE B8 BB CE; no length in the header.
#include "carve/formats/format_list.h"

namespace {

int header_check_fh5(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "fh5";
  return 1;
}

void register_fh5(format_stats_t *stats) {
  static const uint8_t fh5_signature[8] = {0x41, 0x47, 0x44, 0x31, 0xBE, 0xB8, 0xBB, 0xCE};
  add_header_check(0, fh5_signature, sizeof(fh5_signature), header_check_fh5, stats);
}

} // namespace

const format_descriptor_t format_fh5 = {.extension = "fh5",
                                        .description = "FreeHand 5",
                                        .register_checks = register_fh5};
