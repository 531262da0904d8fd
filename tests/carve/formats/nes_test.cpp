// Cartridge images: iNES / NES 2.0 (length from the ROM sizes) and Nintendo DS (header CRC and
// the used ROM size).
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

bytes ines(uint8_t prg, uint8_t chr, uint8_t flags6 = 0, uint8_t flags7 = 0, uint8_t byte9 = 0) {
  bytes h = {'N', 'E', 'S', 0x1A, prg, chr, flags6, flags7, 0, byte9, 0, 0, 0, 0, 0, 0};
  return h;
}

TEST(NesHeader, LengthFromTheRomSizes) {
  struct rom_case {
    const char *what;
    bytes header;
    uint64_t length; // 0: refused; UINT64_MAX: accepted without a length
  };
  // PRG counts units of 16384 bytes, CHR units of 8192. Bits 2-3 of flags 7 equal to 2 mean NES
  // 2.0, where byte 9 holds the high nibbles of both counts: 0x10 turns CHR 1 into 0x101 = 257,
  // while a low nibble of 15 switches PRG to exponent notation.
  const rom_case cases[] = {
      {"2 PRG, 1 CHR", ines(2, 1), 16 + 32768 + 8192},
      {"trainer", ines(1, 0, 0x04), 16 + 512 + 16384},
      {"NES 2.0 with high nibbles", ines(2, 1, 0, 0x08, 0x10), 16 + 2 * 16384 + 257 * 8192},
      {"NES 2.0 exponent notation", ines(2, 1, 0, 0x08, 0x0F), UINT64_MAX},
      {"no PRG", ines(0, 1), 0},
      {"iNES with bytes 11-15 used", patched(ines(2, 1), 12, {0x44}), 0},
      {"flags 7 bits 2-3 = 1", ines(2, 1, 0, 0x04), 0},
      {"NES 2.0 with a bad byte 12", patched(ines(2, 1, 0, 0x08), 12, {0x80}), 0},
  };
  for (const auto &c : cases) {
    const bool sized = c.length != 0 && c.length != UINT64_MAX;
    // A sized case gets exactly the ROM bytes its header declares; the others get 70000 bytes, so
    // there is data after the header in every case.
    const bytes rom = c.header + bytes(sized ? c.length - 16 : 70000, 0xEA);
    const handler_outcome o = run_handler(format_nes, rom, {.blocksize = 512, .fill_length = 0});
    EXPECT_EQ(o.extension, c.length != 0 ? "nes" : "") << c.what;
    if (c.length != 0 && c.length != UINT64_MAX) {
      EXPECT_EQ(o.length, c.length) << c.what;
      EXPECT_EQ(o.end, END_STOP) << c.what;
    }
    if (c.length == UINT64_MAX) {
      EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what;
    }
  }
}

// CRC-16 with the reflected polynomial 0xA001, starting at 0xFFFF and without a final inversion.
uint16_t crc16(const uint8_t *p, unsigned n) {
  uint16_t crc = 0xFFFF;
  for (unsigned i = 0; i < n; i++) {
    crc ^= p[i];
    for (int b = 0; b < 8; b++)
      crc = (crc & 1) != 0 ? (uint16_t)((crc >> 1) ^ 0xA001) : (uint16_t)(crc >> 1);
  }
  return crc;
}

// A DS image of used bytes (chip capacity 128 KiB << capacity) with a correct header.
bytes nds(uint32_t used, uint8_t capacity) {
  // The last header field written ends at 0x15F, so used must be at least 0x160 or the writes
  // below run past the buffer.
  bytes rom(used, 0xFF);
  std::copy_n("KOVRINTATEST", 12, rom.begin());
  rom[0x14] = capacity;
  write_le32(rom.data(), 0x80, used);
  write_le32(rom.data(), 0x84, 0x4000);
  const uint8_t logo_start[6] = {0x24, 0xFF, 0xAE, 0x51, 0x69, 0x9A};
  std::copy_n(logo_start, 6, rom.begin() + 0xC0);
  // The logo CRC is a constant, not computed from the bytes at 0xC0, of which only the first six
  // are set.
  write_le16(rom.data(), 0x15C, 0xCF56);
  // Must stay the last write: this CRC covers all bytes before its own field, the logo CRC
  // included, so a later change to any of them would make it wrong.
  write_le16(rom.data(), 0x15E, crc16(rom.data(), 0x15E));
  return rom;
}

TEST(NdsHeader, CrcAndUsedSize) {
  // Capacity 2 gives 128 KiB << 2 = 524288 bytes, enough for the 300000 used.
  const bytes rom = nds(300000, 2);
  const handler_outcome o = run_handler(format_nds, rom, {.blocksize = 512, .fill = FILL_RANDOM});
  EXPECT_EQ(o.extension, "nds");
  EXPECT_EQ(o.length, 300000u);
  EXPECT_EQ(o.end, END_STOP);
  struct damage_case {
    const char *what;
    bytes file;
  };
  const damage_case refused[] = {
      {"title changed after the CRC", patched(rom, 0, bytes_of("X"))},
      {"logo CRC", patched(rom, 0x15C, {0x00, 0x00})},
      {"header size", patched(rom, 0x84, {0x00, 0x20, 0x00, 0x00})},
  };
  for (const auto &c : refused)
    EXPECT_EQ(run_handler(format_nds, c.file).extension, "") << c.what;
  // A used size above the chip's capacity gives no length.
  const handler_outcome big = run_handler(format_nds, nds(300000, 0), {.blocksize = 512, .fill_length = 0});
  // Capacity 0 is 131072 bytes, less than the 300000 used, yet the header is still accepted: only
  // the length is dropped, so the file runs to the end of the data.
  EXPECT_EQ(big.extension, "nds");
  EXPECT_EQ(big.end, END_OUT_OF_DATA);
}

} // namespace
