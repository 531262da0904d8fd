// FL Studio projects.
//
// A project is two chunks, each a four-letter type and a 32-bit little-endian length: the header
// "FLhd" of length 6 (format, channel count, beat division: 16-bit each) and the data chunk "FLdt"
// that holds the project's events. The project ends after the data chunk.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

static void register_flp(format_stats_t *stats);

const format_descriptor_t format_flp = {
    .extension = "flp", .description = "FL Studio project", .register_checks = register_flp};

namespace {

const uint8_t flp_magic[8] = {'F', 'L', 'h', 'd', 0x06, 0x00, 0x00, 0x00};
constexpr unsigned data_chunk = 14;

int header_check_flp(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < data_chunk + 8 || std::memcmp(buffer + data_chunk, "FLdt", 4) != 0)
    return 0;
  // The beat division (pulses per quarter note) is never 0.
  if (read_le16(buffer, 12) == 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "flp";
  new_record->expected_size = data_chunk + 8 + (uint64_t)read_le32(buffer, data_chunk + 4);
  new_record->data_check = data_check_size;
  return 1;
}

} // namespace

static void register_flp(format_stats_t *stats) {
  add_header_check(0, flp_magic, sizeof(flp_magic), header_check_flp, stats);
}
