// iNES and NES 2.0 cartridge images.
//
// A 16-byte header ("NES" 1A, PRG ROM size in 16 KiB units, CHR ROM size in 8 KiB units, two flag
// bytes, ...) is followed by an optional 512-byte trainer (flag 6 bit 2), the PRG ROM and the CHR
// ROM. NES 2.0 (flag 7 bits 2-3 = 2) adds the sizes' high nibbles in byte 9; a nibble of 15 means
// an exponent notation, which this handler leaves alone (no length).
#include <cstdint>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"

namespace {
void register_nes(format_stats_t *stats);
}

const format_descriptor_t format_nes = {.extension = "nes",
                                        .description = "iNES/iNES 2.0 ROM image",
                                        .enabled_by_default = 0,
                                        .register_checks = register_nes};

namespace {

int header_check_nes(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 16)
    return 0;
  const bool nes2 = (buffer[7] & 0x0C) == 0x08;
  uint64_t prg = buffer[4];
  uint64_t chr = buffer[5];
  if (nes2) {
    // Bytes 9-15 of NES 2.0: size nibbles, RAM shifts, timing, system, misc ROMs, device.
    if ((buffer[12] & 0xFC) != 0 || (buffer[14] & 0xFC) != 0 || (buffer[15] & 0xC0) != 0)
      return 0;
    if ((buffer[9] & 0x0F) == 0x0F || (buffer[9] & 0xF0) == 0xF0)
      prg = chr = 0; // exponent notation
    else {
      prg |= (uint64_t)(buffer[9] & 0x0F) << 8;
      chr |= (uint64_t)(buffer[9] >> 4) << 8;
    }
  } else {
    // iNES 1.0: bytes 11-15 are unused and zero (bit 2-3 of byte 7 other than 2 is no NES 2.0).
    if ((buffer[7] & 0x0C) != 0 || buffer[11] != 0 || buffer[12] != 0 || buffer[13] != 0 || buffer[14] != 0 ||
        buffer[15] != 0)
      return 0;
    if (prg == 0)
      return 0;
  }
  reset_carve_record(new_record);
  new_record->extension = format_nes.extension;
  if (prg != 0) {
    const uint64_t trainer = (buffer[6] & 0x04) != 0 ? 512 : 0;
    new_record->expected_size = 16 + trainer + prg * 16384 + chr * 8192;
    new_record->data_check = data_check_size;
  }
  return 1;
}

const uint8_t nes_signature[4] = {'N', 'E', 'S', 0x1A};

void register_nes(format_stats_t *stats) {
  add_header_check(0, nes_signature, sizeof(nes_signature), header_check_nes, stats);
}

} // namespace
