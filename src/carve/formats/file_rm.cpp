// RealMedia files (.rm, .rmvb).
//
// The file is a sequence of chunks, each a four-character id, a big-endian 32-bit size that counts
// the whole chunk (id and size included) and a 16-bit version: the file header ".RMF", then the
// properties "PROP", one "MDPR" per stream, the content description "CONT", the packets "DATA" and
// the indexes "INDX"; "RMMD"/"RJMD" metadata may close the file. The data check walks the chunks and
// ends the candidate after the last chunk whose id it knows.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t rm_signature[9] = {0x2E, 0x52, 0x4D, 0x46, 0x00, 0x00, 0x00, 0x12, 0x00};

const char chunk_ids[8][5] = {".RMF", "PROP", "MDPR", "CONT", "DATA", "INDX", "RMMD", "RJMD"};

constexpr unsigned chunk_header = 10; // id, size, version

bool known_chunk(const uint8_t *p) {
  for (const char *id : chunk_ids)
    if (std::memcmp(p, id, 4) == 0)
      return true;
  return false;
}

// state.cursor: file offset of the next chunk. expected_size follows it.
int data_check_rm(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  uint64_t &cursor = record->state.cursor;
  while (cursor + 8 <= end) {
    if (cursor + half < record->size)
      return DATA_ERROR;
    const uint8_t *chunk = buffer + (half + cursor - record->size);
    if (!known_chunk(chunk)) {
      // Not a chunk: the file ended with the previous one.
      record->expected_size = cursor;
      return DATA_STOP;
    }
    const uint32_t size = read_be32(chunk, 4);
    if (size == 0 && std::memcmp(chunk, "DATA", 4) == 0) {
      // A live recording leaves the packets' size unset: the end is not known, whole blocks.
      record->expected_size = 0;
      record->data_check = nullptr;
      return DATA_CONTINUE;
    }
    if (size < chunk_header)
      return DATA_ERROR;
    cursor += size;
    record->expected_size = cursor;
  }
  return DATA_CONTINUE;
}

int header_check_rm(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 32)
    return 0;
  // ".RMF" of 18 bytes, version 0 or 1, file version 0 or 1, and a known chunk right after it.
  const uint16_t version = read_be16(buffer, 8);
  const uint32_t file_version = read_be32(buffer, 10);
  if (version > 1 || file_version > 1 || read_be32(buffer, 14) == 0 || !known_chunk(buffer + 18) ||
      std::memcmp(buffer + 18, ".RMF", 4) == 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "rm";
  if (new_record->blocksize >= 8) {
    new_record->state.cursor = 0;
    new_record->expected_size = 0;
    new_record->data_check = data_check_rm;
  }
  return 1;
}

void register_rm(format_stats_t *stats) {
  add_header_check(0, rm_signature, sizeof(rm_signature), header_check_rm, stats);
}

} // namespace

const format_descriptor_t format_rm = {.extension = "rm", .description = "RealMedia", .register_checks = register_rm};
