// Guitar Pro 5 tablatures.
//
// The file starts with its version as a Pascal string in a 30-byte field: the length byte 24 and
// "FICHIER GUITAR PRO v5.00" (or v5.10); the score after it has no total length the carver could
// use, so the candidate runs to the next file.
#include "carve/formats/format_list.h"

static void register_gp5(format_stats_t *stats);

const format_descriptor_t format_gp5 = {
    .extension = "gp5", .description = "Guitar Pro 5", .register_checks = register_gp5};

namespace {

const uint8_t gp5_magic[23] = {0x18, 'F', 'I', 'C', 'H', 'I', 'E', 'R', ' ', 'G', 'U', 'I',
                               'T',  'A', 'R', ' ', 'P', 'R', 'O', ' ', 'v', '5', '.'};

bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

int header_check_gp5(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  // The two digits of the minor version end the 24-character string.
  if (buffer_size < 31 || !digit(buffer[23]) || !digit(buffer[24]))
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "gp5";
  return 1;
}

} // namespace

static void register_gp5(format_stats_t *stats) {
  add_header_check(0, gp5_magic, sizeof(gp5_magic), header_check_gp5, stats);
}
