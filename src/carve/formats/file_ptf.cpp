// Pro Tools sessions: a 0x03 byte, the fixed bit-string text "0010111100101011" and the bytes
// 00 01. The session blocks that follow are obfuscated and carry no overall length.
#include "carve/formats/format_list.h"

namespace {

const uint8_t ptf_signature[19] = {
    0x03, 0x30, 0x30, 0x31, 0x30, 0x31, 0x31, 0x31, 0x31, 0x30, 0x30, 0x31,
    0x30, 0x31, 0x30, 0x31, 0x31, 0x00, 0x01};

// The signature is all the layout makes certain; the candidate runs to the next header.
int header_check_ptf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "ptf";
  return 1;
}

void register_ptf(format_stats_t *stats) {
  add_header_check(0, ptf_signature, sizeof(ptf_signature), header_check_ptf, stats);
}

} // namespace

const format_descriptor_t format_ptf = {.extension = "ptf", .description = "Pro Tools session",
                                        .register_checks = register_ptf};
