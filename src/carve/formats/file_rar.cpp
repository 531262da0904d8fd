// RAR archives of the 1.5 to 4.x layout.
//
// The archive is a chain of blocks, each led by a 7-byte header: CRC16 (the low half of a CRC32),
// type, 16-bit flags, 16-bit header size. With flag 0x8000 a 32-bit ADD_SIZE of data follows the
// header. A file block (0x74), and a service block (0x7A) laid out like one, always carries its
// packed size there, plus a high 32-bit half at 32 when its flag 0x0100 is set. The marker block
// "Rar!" 1A 07 00 comes first, then the archive header (type 0x73, 13 bytes, CRC over its bytes from
// the type on), and archivers from 2.9 on close the chain with an end-of-archive block (type 0x7B),
// whose end is the archive's end.
#include <zlib.h>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

constexpr uint8_t RAR_FILE = 0x74;
constexpr uint8_t RAR_SERVICE = 0x7A; // laid out like a file block
constexpr uint8_t RAR_END = 0x7B;
// The fields the walk reads: a file block's header up to its high packed size.
constexpr unsigned rar_header_read = 36;

// The walk failed (a broken chain, or an archive without an end block): no exact length.
int rar_give_up(carve_record_t *record) {
  record->state.flags = 1;
  return DATA_CONTINUE;
}

// state.cursor: the next block; state.flags: set once the walk has failed.
int data_check_rar(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  handler_state_t &s = record->state;
  if (s.flags != 0)
    return DATA_CONTINUE;
  const uint64_t half = buffer_size / 2;
  const uint64_t window_end = record->size + half;
  while (s.cursor + 7 <= window_end) {
    if (s.cursor + half < record->size)
      return rar_give_up(record);
    const uint8_t *p = buffer + (half + s.cursor - record->size);
    const uint8_t type = p[2];
    const unsigned flags = read_le16(p, 3);
    const unsigned head_size = read_le16(p, 5);
    if (type < 0x72 || type > RAR_END || head_size < 7)
      return rar_give_up(record);
    if (type == RAR_END) {
      record->expected_size = s.cursor + head_size;
      return DATA_STOP;
    }
    uint64_t length = head_size;
    const bool file_like = type == RAR_FILE || type == RAR_SERVICE;
    if ((flags & 0x8000) != 0 || file_like) {
      // ADD_SIZE, and a file block's high half, must be in the window.
      if (s.cursor + rar_header_read > window_end)
        return DATA_CONTINUE;
      if (head_size < 11)
        return rar_give_up(record);
      length += read_le32(p, 7);
      if (file_like && (flags & 0x0100) != 0) {
        if (head_size < rar_header_read)
          return rar_give_up(record);
        length += (uint64_t)read_le32(p, 32) << 32;
      }
    }
    s.cursor += length;
  }
  return DATA_CONTINUE;
}

int header_check_rar(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  // The archive header right after the marker block.
  const uint8_t *main = buffer + 7;
  const unsigned head_size = read_le16(main, 5);
  if (main[2] != 0x73 || head_size < 13 || 7 + head_size > buffer_size)
    return 0;
  if ((crc32(0, main + 2, head_size - 2) & 0xFFFF) != read_le16(main, 0))
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "rar";
  if (blocksize >= 2 * rar_header_read) {
    new_record->state.cursor = 7 + head_size;
    new_record->data_check = data_check_rar;
  }
  return 1;
}

void register_rar(format_stats_t *stats) {
  static const uint8_t rar_marker[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
  add_header_check(0, rar_marker, sizeof(rar_marker), header_check_rar, stats);
}

} // namespace

const format_descriptor_t format_rar = {
    .extension = "rar", .description = "Rar archive", .register_checks = register_rar};
