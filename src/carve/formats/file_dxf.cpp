// Drawing Interchange Format files in text form (.dxf).
//
// A DXF file is a list of group code / value line pairs: a file opens with the group code 0 and
// "SECTION" (or with a 999 comment naming the writing program), and the last pair is the code 0 with
// the value "EOF". The data check looks for that pair and ends the file after its line; a zero
// byte, which text never holds, ends it where it stands.
#include <cstdint>
#include <cstring>

#include "carve/formats/format_list.h"

namespace {

// The longest end pattern is "0\r\nEOF" and the line end after it two bytes more.
constexpr unsigned kMinBlock = 8;

// Offset just past "EOF" of the first end pair in p[from, n), or -1. The "0" of the group code must
// start its line or follow the spaces that align it.
long find_end_pair(const uint8_t *p, size_t from, size_t n) {
  for (size_t i = from; i + 5 <= n; i++) {
    if (p[i] != '0')
      continue;
    size_t j = i + 1;
    if (j < n && p[j] == '\r')
      j++;
    if (j + 4 > n || p[j] != '\n' || std::memcmp(p + j + 1, "EOF", 3) != 0)
      continue;
    if (i > 0 && p[i - 1] != '\n' && p[i - 1] != ' ')
      continue;
    return (long)(j + 4);
  }
  return -1;
}

// Length of the line end at p[0, n): "\r\n", "\n" or nothing.
unsigned line_end(const uint8_t *p, size_t n) {
  if (n >= 2 && p[0] == '\r' && p[1] == '\n')
    return 2;
  return n >= 1 && p[0] == '\n' ? 1 : 0;
}

// state.phase 1: "EOF" was found right at the end of a block, state.cursor is the offset just past it
// and its line end is read from the next block.
int data_check_dxf(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const size_t half = buffer_size / 2;
  const uint8_t *newest = buffer + half;
  if (record->state.phase == 1) {
    record->expected_size = record->state.cursor + line_end(newest, half);
    return DATA_STOP;
  }
  // Search from a few bytes before the newest block so that a pair split by the block boundary is
  // found; the previous block was searched on the call before.
  const size_t from = record->size == 0 ? half : half - 6;
  const void *zero = std::memchr(newest, 0, half);
  const size_t limit = zero != nullptr ? (size_t)(static_cast<const uint8_t *>(zero) - buffer) : buffer_size;
  const long end = find_end_pair(buffer, from, limit);
  if (end >= 0) {
    const uint64_t offset = record->size + (uint64_t)end - half;
    if ((size_t)end + 2 > buffer_size && zero == nullptr) {
      if ((size_t)end == buffer_size) {
        record->state.phase = 1;
        record->state.cursor = offset;
        return DATA_CONTINUE;
      }
      // One byte is left in this block: a "\n", or the "\r" of a "\r\n" whose "\n" comes next.
      record->expected_size = offset + (buffer[end] == '\r' ? 2 : buffer[end] == '\n' ? 1 : 0);
      return DATA_STOP;
    }
    record->expected_size = offset + line_end(buffer + end, limit - (size_t)end);
    return DATA_STOP;
  }
  if (zero != nullptr) {
    record->expected_size = record->size + (uint64_t)(limit - half);
    return DATA_STOP;
  }
  return DATA_CONTINUE;
}

int header_check_dxf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "dxf";
  if (blocksize >= kMinBlock)
    new_record->data_check = data_check_dxf;
  return 1;
}

void register_dxf(format_stats_t *stats) {
  static const uint8_t section_lf[] = {' ', ' ', '0', '\n', 'S', 'E', 'C', 'T', 'I', 'O', 'N'};
  static const uint8_t section_crlf[] = {' ', ' ', '0', '\r', '\n', 'S', 'E', 'C', 'T', 'I', 'O', 'N'};
  static const uint8_t comment_lf[] = {'9', '9', '9', '\n', 'd', 'x', 'f', 'l', 'i', 'b'};
  static const uint8_t comment_crlf[] = {'9', '9', '9', '\r', '\n', 'd', 'x', 'f', 'l', 'i', 'b'};
  add_header_check(0, section_lf, sizeof(section_lf), header_check_dxf, stats);
  add_header_check(0, section_crlf, sizeof(section_crlf), header_check_dxf, stats);
  add_header_check(0, comment_lf, sizeof(comment_lf), header_check_dxf, stats);
  add_header_check(0, comment_crlf, sizeof(comment_crlf), header_check_dxf, stats);
}

} // namespace

const format_descriptor_t format_dxf = {
    .extension = "dxf",
    .description = "Drawing Interchange File Format",
    .register_checks = register_dxf};
