// Apple Core Audio Format.
//
// After the 8-byte file header ("caff", version 1, flags 0) come chunks: a four-character type, a
// big-endian signed 64-bit size of the data, the data. The first chunk is the audio description
// ("desc", 32 bytes: sample rate, format id, flags, packet and frame sizes, channel count, bits per
// channel). A "data" chunk of size -1 runs to the end of the file, so it is the last chunk and the
// file's length is unknown. There is no end marker: the data check walks the chunks and ends the
// file before the first bytes that are not a chunk of a known type.
#include <cstring>

#include "carve/formats/data_window.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

constexpr unsigned chunk_head = 12;
constexpr uint64_t caf_file_head = 8;

const char chunk_types[][5] = {"desc", "data", "pakt", "chan", "kuki", "strg", "mark", "regn", "inst",
                               "midi", "ovvw", "peak", "edct", "uuid", "info", "umid", "free", "lsin"};

bool known_chunk_type(const uint8_t *p) {
  for (const char *t : chunk_types)
    if (std::memcmp(p, t, 4) == 0)
      return true;
  return false;
}

// The bytes at file offset pos when [pos, pos + n) lies in the data check's window, else null.

// Walks the chunks; state.cursor is the file offset of the next chunk head.
int data_check_caf(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  for (;;) {
    const uint64_t pos = record->state.cursor;
    const uint8_t *chunk = in_window(buffer, buffer_size, record, pos, chunk_head);
    if (chunk == nullptr)
      return DATA_CONTINUE;
    if (!known_chunk_type(chunk)) {
      record->expected_size = pos;
      return DATA_STOP;
    }
    const uint64_t size = read_be64(chunk, 4);
    if (size == UINT64_MAX && std::memcmp(chunk, "data", 4) == 0) {
      // Audio data to the end of the file: nothing more to walk.
      record->data_check = nullptr;
      return DATA_CONTINUE;
    }
    if (size >= (1ULL << 40))
      return DATA_ERROR;
    record->state.cursor = pos + chunk_head + size;
  }
}

int header_check_caf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  // The description chunk: size 32, a printable format id, at least one channel.
  if (read_be64(buffer, 12) != 32 || read_be32(buffer, 44) == 0)
    return 0;
  for (unsigned i = 28; i < 32; i++)
    if (buffer[i] < 0x20 || buffer[i] > 0x7E)
      return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "caf";
  if (blocksize >= chunk_head) {
    new_record->state.cursor = caf_file_head;
    new_record->data_check = data_check_caf;
  }
  return 1;
}

void register_caf(format_stats_t *stats) {
  static const uint8_t caf_header[12] = {'c', 'a', 'f', 'f', 0x00, 0x01, 0x00, 0x00, 'd', 'e', 's', 'c'};
  add_header_check(0, caf_header, sizeof(caf_header), header_check_caf, stats);
}

} // namespace

const format_descriptor_t format_caf = {
    .extension = "caf", .description = "Apple Core Audio Format", .register_checks = register_caf};
