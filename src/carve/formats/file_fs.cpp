// Zope object database files (FileStorage, "FS21").
//
// After the 4-byte magic the file is a run of transaction records: the transaction id (8 bytes,
// increasing from one transaction to the next), the record length (64-bit big-endian, from the id
// to the end of the data records), a status byte (' ' committed, 'p' packed, 'u' undone), the
// lengths of the user name, description and extension (16-bit big-endian each), those three, the
// data records, and the record length again (8 bytes). The file ends after the last transaction;
// a transaction cut short (the writer stopped during a commit) is not part of it.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

void register_fs(format_stats_t *stats);

} // namespace

const format_descriptor_t format_fs = {
    .extension = "fs", .description = "Zope", .max_size = 209715200ULL, .register_checks = register_fs};

namespace {

constexpr unsigned magic_size = 4;
constexpr unsigned transaction_header = 23;

// The record length of the transaction header at t whose id must exceed previous_id; 0 when it is
// not one.
uint64_t transaction_length(const uint8_t *t, uint64_t previous_id) {
  const uint64_t id = read_be64(t, 0);
  const uint64_t length = read_be64(t, 8);
  const uint8_t status = t[16];
  if (id <= previous_id || (status != ' ' && status != 'p' && status != 'u'))
    return 0;
  const uint64_t strings = (uint64_t)read_be16(t, 17) + read_be16(t, 19) + read_be16(t, 21);
  if (length < transaction_header + strings || (length >> 40) != 0)
    return 0;
  return length;
}

enum fs_phase : uint32_t {
  PHASE_HEADER = 0,  // state.cursor: the next transaction's header
  PHASE_TRAILER = 1, // state.cursor: the repeated length of the transaction that starts at mark
};

// state.value[0]: the last transaction id; state.value[1]: the current record length.
int data_check_fs(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  handler_state_t &s = record->state;
  for (;;) {
    if (s.phase == PHASE_HEADER) {
      if (s.cursor + transaction_header > end)
        return DATA_CONTINUE;
      const uint8_t *t = buffer + (half + s.cursor - record->size);
      const uint64_t length = transaction_length(t, s.value[0]);
      if (length == 0) {
        record->expected_size = s.cursor;
        return DATA_STOP;
      }
      s.value[0] = read_be64(t, 0);
      s.value[1] = length;
      s.mark = s.cursor;
      s.cursor += length;
      s.phase = PHASE_TRAILER;
    } else {
      if (s.cursor + 8 > end)
        return DATA_CONTINUE;
      if (read_be64(buffer + (half + s.cursor - record->size), 0) != s.value[1]) {
        record->expected_size = s.mark;
        return DATA_STOP;
      }
      s.cursor += 8;
      s.phase = PHASE_HEADER;
    }
  }
}

int header_check_fs(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < magic_size + transaction_header)
    return 0;
  const uint8_t *first = buffer + magic_size;
  static const uint8_t zeros[transaction_header] = {};
  const bool empty = std::memcmp(first, zeros, transaction_header) == 0;
  if (!empty && transaction_length(first, 0) == 0)
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "fs";
  if (empty) {
    new_record->expected_size = magic_size;
    new_record->data_check = data_check_size;
  } else if (blocksize >= transaction_header) {
    new_record->state.cursor = magic_size;
    new_record->data_check = data_check_fs;
  }
  return 1;
}

void register_fs(format_stats_t *stats) { add_header_check(0, "FS21", 4, header_check_fs, stats); }

} // namespace
