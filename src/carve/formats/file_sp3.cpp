// SP3 data files open with the byte 3, a kind byte of 1 or 2 and six zero bytes; the records that
// follow carry no overall length.
#include "carve/formats/format_list.h"

namespace {

const uint8_t sp3_signature_1[8] = {0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t sp3_signature_2[8] = {0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// The signature is all the layout makes certain; the candidate runs to the next header.
int header_check_sp3(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "sp3";
  return 1;
}

void register_sp3(format_stats_t *stats) {
  add_header_check(0, sp3_signature_1, sizeof(sp3_signature_1), header_check_sp3, stats);
  add_header_check(0, sp3_signature_2, sizeof(sp3_signature_2), header_check_sp3, stats);
}

} // namespace

const format_descriptor_t format_sp3 = {.extension = "sp3", .description = "SPSS / SP3 data file",
                                        .register_checks = register_sp3};
