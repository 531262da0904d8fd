// Diablo II saved games (version 96, game versions 1.10 and later).
//
// The file starts with 55 AA 55 AA, the version (little-endian 32-bit, 0x60), the file size (at 8)
// and a checksum (at 12), then the character's name at 20 (16 bytes: a letter, then letters, "-"
// and "_", padded with zeros). The checksum runs over the whole file with its own field taken as
// zero: for each byte, the sum is rotated left by one bit and the byte added. When the file lies in
// the buffer and its checksum matches, its size field is its exact length.
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

// The fixed part of a version 96 save: header, quests, waypoints, NPC data; the attributes follow.
constexpr uint32_t d2s_min_size = 765;
constexpr uint32_t d2s_max_size = 1 << 20;

bool letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool valid_name(const uint8_t *name) {
  if (!letter(name[0]))
    return false;
  unsigned i = 1;
  while (i < 16 && (letter(name[i]) || name[i] == '-' || name[i] == '_'))
    i++;
  if (i < 2)
    return false;
  for (; i < 16; i++)
    if (name[i] != 0)
      return false;
  return true;
}

uint32_t save_checksum(const uint8_t *p, uint32_t size) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < size; i++) {
    const uint8_t b = (i >= 12 && i < 16) ? 0 : p[i];
    sum = ((sum << 1) | (sum >> 31)) + b;
  }
  return sum;
}

int header_check_d2s(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  const uint32_t file_size = read_le32(buffer, 8);
  if (file_size < d2s_min_size || file_size > d2s_max_size || !valid_name(buffer + 20))
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "d2s";
  if (file_size <= buffer_size && save_checksum(buffer, file_size) == read_le32(buffer, 12)) {
    new_record->expected_size = file_size;
    new_record->data_check = data_check_size;
  } else {
    new_record->min_size = d2s_min_size;
  }
  return 1;
}

void register_d2s(format_stats_t *stats) {
  static const uint8_t d2s_header[8] = {0x55, 0xAA, 0x55, 0xAA, 0x60, 0x00, 0x00, 0x00};
  add_header_check(0, d2s_header, sizeof(d2s_header), header_check_d2s, stats);
}

} // namespace

const format_descriptor_t format_d2s = {
    .extension = "d2s", .description = "Diablo II saved game", .register_checks = register_d2s};
