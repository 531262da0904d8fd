// Photoshop layer style libraries (".asl").
//
// The file starts with the version 2 (big-endian 16-bit), "8BSL" and the library version 3; the
// styles follow as descriptors with no total length in the header.
#include "carve/formats/format_list.h"

namespace {

int header_check_asl(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "asl";
  return 1;
}

void register_asl(format_stats_t *stats) {
  static const uint8_t asl_signature[9] = {0x00, 0x02, 0x38, 0x42, 0x53, 0x4C, 0x00, 0x03, 0x00};
  add_header_check(0, asl_signature, sizeof(asl_signature), header_check_asl, stats);
}

} // namespace

const format_descriptor_t format_asl = {.extension = "asl",
                                        .description = "Adobe Styles Library",
                                        .register_checks = register_asl};
