// LHA/LHarc archives (.lzh, .lha).
//
// An archive is a run of members, each a header and the packed data, closed by a zero byte.
// Every header level holds the method ("-lh5-" ...) at 2, the packed size (32-bit at 7), the
// original size (11), a time stamp (15), an attribute byte (19) and the level (20):
// - level 0 and 1: byte 0 counts the header bytes from 2 on and byte 1 is their 8-bit sum; the
//   time is an MS-DOS date and time; level 1 counts its extension headers in the packed size;
// - level 2: bytes 0-1 are the whole header's size, byte 19 is 0x20, the time is a Unix time.
// The header check validates the first header; the data check walks the members to the closing
// zero byte.
#include <cstdint>

#include "carve/format_registry.h"
#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_lzh(format_stats_t *stats);
}

const format_descriptor_t format_lzh = {
    .extension = "lzh", .description = "LHarc/LHA archive", .register_checks = register_lzh};

namespace {

// Bytes of a member header the walk reads at once.
constexpr unsigned fixed_header = 22;

bool method_shape(const uint8_t *p) { return p[2] == '-' && p[3] == 'l' && p[6] == '-'; }

// Length of the member whose header starts at p (fixed_header bytes readable), 0 when it is none.
uint64_t member_length(const uint8_t *p) {
  if (!method_shape(p))
    return 0;
  const uint64_t packed = read_le32(p, 7);
  switch (p[20]) {
  case 0:
  case 1:
    return p[0] < fixed_header - 2 ? 0 : (uint64_t)p[0] + 2 + packed;
  case 2: {
    const uint16_t header = read_le16(p, 0);
    return header < 26 ? 0 : header + packed;
  }
  default:
    return 0;
  }
}

// state.cursor: the next member's offset.
int data_check_lzh(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  handler_state_t &s = record->state;
  if (s.cursor + half < record->size)
    return DATA_ERROR;
  while (s.cursor < end) {
    const uint8_t *p = buffer + (half + s.cursor - record->size);
    // A level-2 header of 256 or 512 bytes also starts with a zero byte: tell it from the
    // closing byte by its whole fixed part.
    if (s.cursor + fixed_header > end)
      return DATA_CONTINUE;
    const uint64_t length = member_length(p);
    if (p[0] == 0 && (p[20] != 2 || length == 0)) {
      record->expected_size = s.cursor + 1;
      return DATA_STOP;
    }
    if (length == 0) {
      // No member and no closing byte: an archive written without it ends here.
      record->expected_size = s.cursor;
      return DATA_STOP;
    }
    s.cursor += length;
  }
  return DATA_CONTINUE;
}

int header_check_lzh(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 300 || member_length(buffer) == 0)
    return 0;
  int64_t mtime = 0;
  if (buffer[20] == 2) {
    if (buffer[19] != 0x20)
      return 0;
    mtime = (int64_t)read_le32(buffer, 15);
  } else {
    // The 8-bit sum of header bytes 2 .. 2 + size - 1.
    uint8_t sum = 0;
    for (unsigned i = 2; i < 2u + buffer[0]; i++)
      sum = (uint8_t)(sum + buffer[i]);
    if (sum != buffer[1] || buffer[21] + 24u > 2u + buffer[0])
      return 0;
    const uint16_t time = read_le16(buffer, 15);
    const uint16_t date = read_le16(buffer, 17);
    mtime = local_time_of(1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63,
                          (time & 31) * 2);
  }
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = format_lzh.extension;
  new_record->mtime = mtime;
  if (blocksize >= 32) {
    new_record->data_check = data_check_lzh;
    new_record->state.cursor = 0;
  }
  return 1;
}

const char methods[11][6] = {"-lh0-", "-lh1-", "-lh2-", "-lh3-", "-lh4-", "-lh5-",
                             "-lh6-", "-lh7-", "-lhd-", "-lzs-", "-lz4-"};

void register_lzh(format_stats_t *stats) {
  for (const char *m : methods)
    add_header_check(2, m, 5, header_check_lzh, stats);
}

} // namespace
