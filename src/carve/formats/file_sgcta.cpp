// Camtasia files open with "CamBFile", the little-endian version 1 and four zero bytes; the content
// that follows carries no overall length.
#include "carve/formats/format_list.h"

namespace {

const uint8_t sgcta_signature[16] = {
    0x43, 0x61, 0x6D, 0x42, 0x46, 0x69, 0x6C, 0x65, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00};

// The signature is all the layout makes certain; the candidate runs to the next header.
int header_check_sgcta(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                       const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "sgcta";
  return 1;
}

void register_sgcta(format_stats_t *stats) {
  add_header_check(0, sgcta_signature, sizeof(sgcta_signature), header_check_sgcta, stats);
}

} // namespace

const format_descriptor_t format_sgcta = {.extension = "sgcta", .description = "Camtasia / CamBFile",
                                          .register_checks = register_sgcta};
