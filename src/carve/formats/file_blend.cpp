// Blender scenes (".blend").
//
// The 12-byte file header is "BLENDER", the pointer size ("_" 32-bit, "-" 64-bit), the byte order
// ("v" little-endian, "V" big-endian) and the three-digit version. File blocks follow: a code (four
// characters, two-letter codes padded with zeros), the size of the block's data (32-bit, in the
// file's byte order), the block's old memory address (one pointer), the index of its structure in
// the file's type catalogue and the count of structures. The "ENDB" block ends the file. Newer files
// with a longer header ("BLENDER", two digits of header size, "-", two digits of format version,
// the byte order and four digits of version) are recognised without their length.
#include <cstring>

#include "carve/formats/data_window.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

constexpr uint64_t classic_header = 12;
constexpr uint32_t max_block = 1U << 31;

bool digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool code_char(uint8_t c) { return (c >= 'A' && c <= 'Z') || digit(c) || c == 0; }

// state.cursor: the next block head; state.value[0]: the block head size; state.flags: 1 when the
// file is big-endian.
int data_check_blend(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  for (;;) {
    const uint8_t *p = in_window(buffer, buffer_size, record, record->state.cursor, 8);
    if (p == nullptr)
      return DATA_CONTINUE;
    if (std::memcmp(p, "ENDB", 4) == 0) {
      record->expected_size = record->state.cursor + record->state.value[0];
      return DATA_STOP;
    }
    if (p[0] < 'A' || p[0] > 'Z' || !code_char(p[1]) || !code_char(p[2]) || !code_char(p[3]))
      return DATA_ERROR;
    const uint32_t size = record->state.flags != 0 ? read_be32(p, 4) : read_le32(p, 4);
    if (size >= max_block)
      return DATA_ERROR;
    record->state.cursor += record->state.value[0] + size;
  }
}

int header_check_blend(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                       const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  const uint32_t blocksize = new_record->blocksize;
  if ((buffer[7] == '_' || buffer[7] == '-') && (buffer[8] == 'v' || buffer[8] == 'V') && digit(buffer[9]) &&
      digit(buffer[10]) && digit(buffer[11])) {
    reset_carve_record(new_record);
    new_record->extension = "blend";
    // Code, size, pointer, structure index, count.
    const unsigned head = buffer[7] == '_' ? 20 : 24;
    if (blocksize >= 8) {
      new_record->state.cursor = classic_header;
      new_record->state.value[0] = head;
      new_record->state.flags = buffer[8] == 'V' ? 1 : 0;
      new_record->data_check = data_check_blend;
    }
    return 1;
  }
  if (digit(buffer[7]) && digit(buffer[8]) && buffer[9] == '-' && digit(buffer[10]) && digit(buffer[11]) &&
      (buffer[12] == 'v' || buffer[12] == 'V') && digit(buffer[13]) && digit(buffer[14]) && digit(buffer[15]) &&
      digit(buffer[16])) {
    reset_carve_record(new_record);
    new_record->extension = "blend";
    return 1;
  }
  return 0;
}

void register_blend(format_stats_t *stats) { add_header_check(0, "BLENDER", 7, header_check_blend, stats); }

} // namespace

const format_descriptor_t format_blend = {
    .extension = "blend", .description = "Blender 3D scene", .register_checks = register_blend};
