// Game Maker 5 and 6 projects (.gm6).
//
// The file starts with the magic number 1234321 and the format version (500 or 600), both 32-bit
// little-endian; the rest is a stream of zlib-compressed sections and settings without an overall
// length, so the candidate runs to the next header.
#include "carve/formats/format_list.h"

namespace {

void register_gm6(format_stats_t *stats);

} // namespace

const format_descriptor_t format_gm6 = {
    .extension = "gm6", .description = "Game Maker 6 project", .register_checks = register_gm6};

namespace {

int header_check_gm6(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "gm6";
  return 1;
}

const uint8_t sig_gm6_v600[8] = {0x91, 0xD5, 0x12, 0x00, 0x58, 0x02, 0x00, 0x00};
const uint8_t sig_gm6_v500[8] = {0x91, 0xD5, 0x12, 0x00, 0xF4, 0x01, 0x00, 0x00};

void register_gm6(format_stats_t *stats) {
  add_header_check(0, sig_gm6_v600, 8, header_check_gm6, stats);
  add_header_check(0, sig_gm6_v500, 8, header_check_gm6, stats);
}

} // namespace
