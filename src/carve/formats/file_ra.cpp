// RealAudio files (.ra).
//
// ".ra" FD, then a 16-bit big-endian format version: 3 (followed by the header's length), 4 or 5
// (followed by two zero bytes and the tag ".ra4" or ".ra5"). The audio data that follow the header
// are not walked: the candidate runs to the next header.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t ra_signature[4] = {0x2E, 0x72, 0x61, 0xFD};

int header_check_ra(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 16)
    return 0;
  const uint16_t version = read_be16(buffer, 4);
  if (version == 3) {
    const uint16_t header_length = read_be16(buffer, 6);
    if (header_length == 0 || header_length > 1024)
      return 0;
  } else if (version == 4 || version == 5) {
    if (read_be16(buffer, 6) != 0 || std::memcmp(buffer + 8, ".ra", 3) != 0 || buffer[11] != '0' + version)
      return 0;
  } else {
    return 0;
  }
  reset_carve_record(new_record);
  new_record->extension = "ra";
  return 1;
}

void register_ra(format_stats_t *stats) {
  add_header_check(0, ra_signature, sizeof(ra_signature), header_check_ra, stats);
}

} // namespace

const format_descriptor_t format_ra = {.extension = "ra", .description = "Real Audio", .register_checks = register_ra};
