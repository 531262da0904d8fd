// Macintosh PICT pictures (version 2), as stored in files: a 512-byte application header, then
// the picture: its size (16-bit, only the low bits of a large picture, and left unset by some
// writers), its frame (top, left, bottom, right), the version opcode 0011 02FF and the header
// opcode 0C00 with version -1 or -2 (FFFF / FFFE). The picture ends with the opcode 00FF, which
// only a walk over every opcode would find: the candidate runs to the next header.
#include <cstdint>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_pct(format_stats_t *stats);
}

const format_descriptor_t format_pct = {
    .extension = "pct", .description = "Macintosh PICT picture", .register_checks = register_pct};

namespace {

int header_check_pct(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 560)
    return 0;
  const int16_t top = (int16_t)read_be16(buffer, 514);
  const int16_t left = (int16_t)read_be16(buffer, 516);
  const int16_t bottom = (int16_t)read_be16(buffer, 518);
  const int16_t right = (int16_t)read_be16(buffer, 520);
  if (bottom <= top || right <= left)
    return 0;
  const uint16_t version = read_be16(buffer, 528);
  if (version != 0xFFFF && version != 0xFFFE)
    return 0;
  // Version -2 keeps a reserved zero word before its resolutions.
  if (version == 0xFFFE && read_be16(buffer, 530) != 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_pct.extension;
  return 1;
}

// The version opcode (0011 02FF) and the header opcode (0C00), after the size and frame.
const uint8_t pict_v2[6] = {0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00};

void register_pct(format_stats_t *stats) { add_header_check(522, pict_v2, sizeof(pict_v2), header_check_pct, stats); }

} // namespace
