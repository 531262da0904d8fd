// AutoCAD drawings from R13 on: the version string "AC10nn" and five zero bytes. The
// section locators of the later versions are encrypted or compressed, so the length is not read from
// the header.
// Nothing in the first bytes gives the file's length: a candidate runs to the next recognised header
// or the size limit.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {

const uint8_t signature_0[] = {0x41, 0x43, 0x31, 0x30, 0x31, 0x32, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t signature_1[] = {0x41, 0x43, 0x31, 0x30, 0x31, 0x33, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t signature_2[] = {0x41, 0x43, 0x31, 0x30, 0x31, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t signature_3[] = {0x41, 0x43, 0x31, 0x30, 0x31, 0x35, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t signature_4[] = {0x41, 0x43, 0x31, 0x30, 0x31, 0x38, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t signature_5[] = {0x41, 0x43, 0x31, 0x30, 0x32, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t signature_6[] = {0x41, 0x43, 0x31, 0x30, 0x32, 0x33, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t signature_7[] = {0x41, 0x43, 0x31, 0x30, 0x32, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00};

int header_check_dwg(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "dwg";
  return 1;
}

void register_dwg(format_stats_t *stats) {
  add_header_check(0, signature_0, sizeof(signature_0), header_check_dwg, stats);
  add_header_check(0, signature_1, sizeof(signature_1), header_check_dwg, stats);
  add_header_check(0, signature_2, sizeof(signature_2), header_check_dwg, stats);
  add_header_check(0, signature_3, sizeof(signature_3), header_check_dwg, stats);
  add_header_check(0, signature_4, sizeof(signature_4), header_check_dwg, stats);
  add_header_check(0, signature_5, sizeof(signature_5), header_check_dwg, stats);
  add_header_check(0, signature_6, sizeof(signature_6), header_check_dwg, stats);
  add_header_check(0, signature_7, sizeof(signature_7), header_check_dwg, stats);
}

} // namespace

const format_descriptor_t format_dwg = {
    .extension = "dwg",
    .description = "AutoCAD",
    .max_size = 20971520ULL,
    .register_checks = register_dwg};
