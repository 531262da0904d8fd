// Nintendo DS cartridge images.
//
// The 512-byte header: the game title (12 bytes at 0), game code, maker code, unit code, ...,
// the chip capacity (byte 0x14: 128 KiB << n), the used ROM size (32-bit at 0x80), the header size
// (0x84, always 0x4000), the Nintendo logo (156 bytes at 0xC0), the logo's CRC-16 (0x15C, always
// CF56) and the header's CRC-16 (0x15E, over bytes 0-0x15D). Dumps are either cut to the used
// size or padded to the chip's capacity: the candidate takes the used size.
#include <cstdint>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_nds(format_stats_t *stats);
}

const format_descriptor_t format_nds = {
    .extension = "nds", .description = "Nintendo DS ROM image", .register_checks = register_nds};

namespace {

// CRC-16 (polynomial A001, initial value FFFF) of the header.
uint16_t crc16(const uint8_t *p, unsigned n) {
  uint16_t crc = 0xFFFF;
  for (unsigned i = 0; i < n; i++) {
    crc ^= p[i];
    for (int b = 0; b < 8; b++)
      crc = (crc & 1) != 0 ? (uint16_t)((crc >> 1) ^ 0xA001) : (uint16_t)(crc >> 1);
  }
  return crc;
}

int header_check_nds(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 0x160)
    return 0;
  if (read_le16(buffer, 0x15C) != 0xCF56 || read_le32(buffer, 0x84) != 0x4000 || buffer[0x14] > 15)
    return 0;
  if (read_le16(buffer, 0x15E) != crc16(buffer, 0x15E))
    return 0;
  const uint32_t used = read_le32(buffer, 0x80);
  const uint64_t capacity = 131072ULL << buffer[0x14];
  reset_carve_record(new_record);
  new_record->extension = format_nds.extension;
  if (used >= 0x4000 && used <= capacity) {
    new_record->expected_size = used;
    new_record->data_check = data_check_size;
  }
  return 1;
}

// The start of the Nintendo logo.
const uint8_t logo[6] = {0x24, 0xFF, 0xAE, 0x51, 0x69, 0x9A};

void register_nds(format_stats_t *stats) { add_header_check(0xC0, logo, sizeof(logo), header_check_nds, stats); }

} // namespace
