// Binary property lists ("bplist00").
//
// The objects follow the 8-byte header; after them come the offset table (one offset per object)
// and a 32-byte trailer: six unused bytes, the size of an offset (1-8), the size of an object
// reference (1-8), the number of objects, the top object and the offset of the offset table, the
// last three 64-bit big-endian. Writers put the table right before the trailer, so the trailer is
// the place where "table offset + objects x offset size" is the trailer's own offset; the file
// ends 32 bytes later.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

void register_plist(format_stats_t *stats);

} // namespace

const format_descriptor_t format_plist = {
    .extension = "plist", .description = "Apple binary property list", .register_checks = register_plist};

namespace {

constexpr unsigned header_size = 8;
constexpr unsigned trailer_size = 32;

// Whether the 32 bytes at t, at file offset pos, are the trailer of the list.
bool trailer_at(const uint8_t *t, uint64_t pos) {
  const uint8_t offset_size = t[6];
  const uint8_t ref_size = t[7];
  if (offset_size == 0 || offset_size > 8 || ref_size == 0 || ref_size > 8)
    return false;
  if (t[0] != 0 || t[1] != 0 || t[2] != 0 || t[3] != 0 || t[4] != 0 || t[5] != 0)
    return false;
  const uint64_t objects = read_be64(t, 8);
  const uint64_t top = read_be64(t, 16);
  const uint64_t table = read_be64(t, 24);
  if (objects == 0 || top >= objects || table < header_size + 1 || table >= pos || objects > pos)
    return false;
  return table + objects * offset_size == pos;
}

// Looks for the trailer at every file offset from state.cursor on.
int data_check_plist(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  handler_state_t &s = record->state;
  for (; s.cursor + trailer_size <= end; s.cursor++) {
    const uint8_t *t = buffer + (half + s.cursor - record->size);
    if (t[5] == 0 && trailer_at(t, s.cursor)) {
      record->expected_size = s.cursor + trailer_size;
      return DATA_STOP;
    }
  }
  return DATA_CONTINUE;
}

// The kinds of object a binary list holds, by the high nibble of the object's marker byte.
bool object_marker(uint8_t m) {
  switch (m >> 4) {
  case 0x0:
    return m == 0x00 || m == 0x08 || m == 0x09 || m == 0x0F;
  case 0x1:
  case 0x2:
    return (m & 0x0F) <= 4;
  case 0x3:
    return m == 0x33;
  case 0x4:
  case 0x5:
  case 0x6:
  case 0x8:
  case 0xA:
  case 0xC:
  case 0xD:
    return true;
  default:
    return false;
  }
}

int header_check_plist(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                       const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < header_size + trailer_size || !object_marker(buffer[header_size]))
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "plist";
  new_record->min_size = header_size + 2 + trailer_size;
  if (blocksize >= trailer_size) {
    new_record->state.cursor = header_size + 1;
    new_record->data_check = data_check_plist;
  }
  return 1;
}

void register_plist(format_stats_t *stats) { add_header_check(0, "bplist00", 8, header_check_plist, stats); }

} // namespace
