// Win32 compiled resource files (.res).
//
// The file is a sequence of resource entries, each aligned to 4 bytes: the data size and the header
// size (32-bit little-endian), the type and the name (each FFFF and a 16-bit ordinal, or a
// zero-terminated UTF-16 string), alignment, the data version, memory flags, language, version and
// characteristics, then the data. The file opens with an empty entry (no data, a 32-byte header,
// type 0 and name 0, all other fields zero). Nothing marks the last entry: the data check walks the
// entries and ends the candidate where the next one would start when the bytes there are not an
// entry header.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t res_signature[14] = {0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,
                                   0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF};

constexpr unsigned min_header = 32;    // sizes, two ordinals, the 16 bytes of fixed fields
constexpr unsigned max_header = 1100;  // two names of up to 256 UTF-16 characters
constexpr uint32_t max_data = 1u << 26;
constexpr unsigned entry_probe = 12;   // the two sizes and the first word of the type

// Whether p starts a resource entry header; *length is then the entry's length with alignment.
bool entry_at(const uint8_t *p, uint64_t *length) {
  const uint32_t data = read_le32(p, 0);
  const uint32_t header = read_le32(p, 4);
  const uint16_t type = read_le16(p, 8);
  if (header < min_header || header > max_header || header % 4 != 0 || data > max_data || type == 0)
    return false;
  *length = header + ((uint64_t)data + 3) / 4 * 4;
  return true;
}

// state.cursor: file offset of the next entry; expected_size follows it.
int data_check_res(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  uint64_t &cursor = record->state.cursor;
  while (cursor + entry_probe <= end) {
    if (cursor + half < record->size)
      return DATA_ERROR;
    uint64_t length = 0;
    if (!entry_at(buffer + (half + cursor - record->size), &length)) {
      record->expected_size = cursor;
      return DATA_STOP;
    }
    cursor += length;
    record->expected_size = cursor;
  }
  return DATA_CONTINUE;
}

int header_check_res(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 64)
    return 0;
  // The rest of the empty first entry: name ordinal 0 and the fixed fields, all zero.
  for (unsigned i = 14; i < 32; i++)
    if (buffer[i] != 0)
      return 0;
  // A resource file holds at least one real entry after it.
  uint64_t length = 0;
  if (!entry_at(buffer + 32, &length))
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "res";
  if (new_record->blocksize >= entry_probe) {
    new_record->state.cursor = 32;
    new_record->expected_size = 32;
    new_record->data_check = data_check_res;
  }
  return 1;
}

void register_res(format_stats_t *stats) {
  add_header_check(0, res_signature, sizeof(res_signature), header_check_res, stats);
}

} // namespace

const format_descriptor_t format_res = {.extension = "res", .description = "Windows resource file",
                                        .register_checks = register_res};
