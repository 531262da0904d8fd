// Sigma/Foveon raw pictures.
//
// The header is "FOVb", the format version (little-endian 32-bit: major in the high half, 2 to 4),
// a 16-byte unique id, the mark bits, and in versions 2 and 3 the image columns, rows and rotation
// (0, 90, 180 or 270). The file closes with its section directory: "SECd", a version, the entry
// count and 12-byte entries (offset, length, type of each section), then the directory's own
// offset as the file's last four bytes. The data check looks for that directory; the file ends
// right after the offset that points back at it.
#include "carve/format_registry.h"
#include "carve/formats/byte_search.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

constexpr uint32_t max_sections = 32;
// The longest directory the check reads in one window.
constexpr unsigned max_directory = 12 + 12 * max_sections + 4;

bool upper(uint8_t c) { return c >= 'A' && c <= 'Z'; }

// The directory at file offset d, held at p with `left` bytes readable: 0 when it is no directory,
// its end when it is, or 1 when more bytes are needed to tell.
uint64_t directory_end(const uint8_t *p, uint64_t left, uint64_t d) {
  if (left < 12)
    return 1;
  const uint32_t sections = read_le32(p, 8);
  if (sections == 0 || sections > max_sections)
    return 0;
  const uint64_t length = 12 + 12 * (uint64_t)sections + 4;
  if (left < length)
    return 1;
  for (uint32_t i = 0; i < sections; i++) {
    const uint8_t *e = p + 12 + 12 * i;
    if ((uint64_t)read_le32(e, 0) + read_le32(e, 4) > d || !upper(e[8]) || !upper(e[9]) || !upper(e[10]) ||
        !upper(e[11]))
      return 0;
  }
  return read_le32(p, length - 4) == d ? d + length : 0;
}

// state.cursor: the first file offset not yet searched for "SECd".
int data_check_x3f(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  handler_state_t &s = record->state;
  const uint64_t half = buffer_size / 2;
  const uint64_t window_end = record->size + half;
  if (s.cursor + half < record->size)
    s.cursor = record->size - half;
  while (s.cursor + 4 <= window_end) {
    const uint8_t *from = buffer + (half + s.cursor - record->size);
    const long at = find_bytes(from, window_end - s.cursor, "SECd", 4);
    if (at < 0) {
      s.cursor = window_end - 3;
      return DATA_CONTINUE;
    }
    const uint8_t *hit = from + at;
    const uint64_t d = s.cursor + (uint64_t)at;
    const uint64_t end = directory_end(hit, window_end - d, d);
    if (end == 1) {
      s.cursor = d; // look at it again with the next block
      return DATA_CONTINUE;
    }
    if (end != 0) {
      record->expected_size = end;
      return DATA_STOP;
    }
    s.cursor = d + 1;
  }
  return DATA_CONTINUE;
}

int header_check_x3f(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  (void)buffer_size;
  const uint32_t version = read_le32(buffer, 4);
  const unsigned major = version >> 16;
  if (major < 2 || major > 4 || (version & 0xFFFF) > 9)
    return 0;
  if (major < 4) {
    const uint32_t columns = read_le32(buffer, 28);
    const uint32_t rows = read_le32(buffer, 32);
    const uint32_t rotation = read_le32(buffer, 36);
    if (columns == 0 || columns > 20000 || rows == 0 || rows > 20000)
      return 0;
    if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270)
      return 0;
  }
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "x3f";
  // A directory that has begun in one block must be whole by the end of the next.
  if (blocksize >= max_directory) {
    new_record->state.cursor = 40;
    new_record->data_check = data_check_x3f;
  }
  return 1;
}

void register_x3f(format_stats_t *stats) { add_header_check(0, "FOVb", 4, header_check_x3f, stats); }

} // namespace

const format_descriptor_t format_x3f = {
    .extension = "x3f", .description = "Sigma raw picture", .register_checks = register_x3f};
