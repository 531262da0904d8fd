// Power Tab guitar tablature (.ptb).
//
// The file opens with "ptab", a 16-bit little-endian file version (1 to 4: releases 1.0, 1.0.2,
// 1.5 and 1.7) and the file type (0 a song, 1 a lesson), then the song or lesson information and the
// score as serialised objects, with no overall length.
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t ptb_signature[4] = {'p', 't', 'a', 'b'};

int header_check_ptb(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 8)
    return 0;
  const uint16_t version = read_le16(buffer, 4);
  const uint16_t type = read_le16(buffer, 6);
  if (version < 1 || version > 4 || type > 1)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "ptb";
  return 1;
}

void register_ptb(format_stats_t *stats) {
  add_header_check(0, ptb_signature, sizeof(ptb_signature), header_check_ptb, stats);
}

} // namespace

const format_descriptor_t format_ptb = {.extension = "ptb", .description = "PowerTab", .max_size = 10485760ULL,
                                        .register_checks = register_ptb};
