// lzop compressed files.
//
// After the 9-byte magic, the header (big-endian): version, library version, the version needed
// to extract (from 0.9.40 on), the method (1-3) and level (from 0.9.40 on), the flags, a filter
// number (when flag 0x800), the mode, the time (low 32 bits; the high ones from 0.9.40 on), the
// name (a length byte and the bytes) and a checksum of all of it (Adler-32, CRC-32 with flag
// 0x1000). Then blocks: uncompressed size (0 ends the file), compressed size, the checksums the
// flags ask for (those of the compressed data only when it is smaller), the data. The header check
// proves the header by its checksum; the data check walks the blocks to the closing zero.
#include <zlib.h>

#include <cstdint>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_lzo(format_stats_t *stats);
}

const format_descriptor_t format_lzo = {
    .extension = "lzo", .description = "lzop compressed data", .register_checks = register_lzo};

namespace {

enum lzop_flag : uint32_t {
  F_ADLER32_D = 0x001,
  F_ADLER32_C = 0x002,
  F_H_EXTRA_FIELD = 0x040,
  F_CRC32_D = 0x100,
  F_CRC32_C = 0x200,
  F_H_FILTER = 0x800,
  F_H_CRC32 = 0x1000,
};

constexpr uint32_t max_block_size = 64u << 20;
// The walk reads a block's sizes and checksums at once.
constexpr unsigned block_header_max = 24;

// Length of the header at buffer (its checksum included), 0 when it is none.
uint64_t header_length(const uint8_t *buffer, unsigned buffer_size, uint32_t *flags_out, int64_t *mtime) {
  const uint16_t version = read_be16(buffer, 9);
  if (version < 0x0900 || version > 0x2000)
    return 0;
  const bool modern = version >= 0x0940;
  uint64_t i = modern ? 15 : 13;
  const uint8_t method = buffer[i];
  if (method < 1 || method > 3)
    return 0;
  i += modern ? 2 : 1;
  const uint32_t flags = read_be32(buffer, i);
  // The top bits hold the operating system and character set; bits 0x0000C000 are unused.
  if ((flags & 0x0000C000u) != 0 || (flags & F_H_EXTRA_FIELD) != 0)
    return 0;
  i += 4;
  if ((flags & F_H_FILTER) != 0)
    i += 4;
  i += 4; // mode
  uint64_t time = read_be32(buffer, i);
  i += 4;
  if (modern) {
    time |= (uint64_t)read_be32(buffer, i) << 32;
    i += 4;
  }
  i += 1 + (uint64_t)buffer[i];
  if (i + 4 > buffer_size)
    return 0;
  const uint32_t stored = read_be32(buffer, i);
  const uint32_t sum = (flags & F_H_CRC32) != 0 ? (uint32_t)crc32(0, buffer + 9, (uInt)(i - 9))
                                                : (uint32_t)adler32(1, buffer + 9, (uInt)(i - 9));
  if (stored != sum)
    return 0;
  *flags_out = flags;
  *mtime = (int64_t)time;
  return i + 4;
}

// state.cursor: the next block's offset; state.flags: the file's flags.
int data_check_lzo(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  handler_state_t &s = record->state;
  if (s.cursor + half < record->size)
    return DATA_ERROR;
  while (s.cursor + 4 <= end) {
    const uint8_t *p = buffer + (half + s.cursor - record->size);
    const uint32_t plain = read_be32(p, 0);
    if (plain == 0) {
      record->expected_size = s.cursor + 4;
      return DATA_STOP;
    }
    if (s.cursor + block_header_max > end)
      return DATA_CONTINUE;
    const uint32_t packed = read_be32(p, 4);
    if (plain > max_block_size || packed == 0 || packed > plain)
      return DATA_ERROR;
    uint64_t header = 8;
    if ((s.flags & F_ADLER32_D) != 0)
      header += 4;
    if ((s.flags & F_CRC32_D) != 0)
      header += 4;
    if (packed < plain) {
      if ((s.flags & F_ADLER32_C) != 0)
        header += 4;
      if ((s.flags & F_CRC32_C) != 0)
        header += 4;
    }
    s.cursor += header + packed;
  }
  return DATA_CONTINUE;
}

int header_check_lzo(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 512)
    return 0;
  uint32_t flags = 0;
  int64_t mtime = 0;
  const uint64_t length = header_length(buffer, buffer_size, &flags, &mtime);
  if (length == 0)
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = format_lzo.extension;
  new_record->mtime = mtime;
  if (blocksize >= block_header_max) {
    new_record->state.cursor = length;
    new_record->state.flags = flags;
    new_record->data_check = data_check_lzo;
  }
  return 1;
}

const uint8_t lzop_magic[9] = {0x89, 'L', 'Z', 'O', 0x00, 0x0D, 0x0A, 0x1A, 0x0A};

void register_lzo(format_stats_t *stats) {
  add_header_check(0, lzop_magic, sizeof(lzop_magic), header_check_lzo, stats);
}

} // namespace
