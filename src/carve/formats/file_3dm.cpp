// Rhino / openNURBS 3D models (.3dm).
//
// The file opens with "3D Geometry File Format " and the format version as 8 characters of
// right-aligned decimal text, then a sequence of chunks: a 32-bit type code and a length (32-bit up
// to version 4, 64-bit from version 50 on), then that many bytes, except for short chunks (type code
// with the top bit set) whose length field holds a value and which have no body. The first chunk
// is the comment block (type code 1); from version 2 on the file closes with the end-of-file chunk
// (type code 7FFF), so a chunk walk gives the exact length. A type code the walk does not expect at
// the top level drops the walk: the candidate then runs to the next header.
#include <cstdint>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

constexpr unsigned kFirstChunk = 32;
constexpr uint32_t kCommentBlock = 0x00000001;
constexpr uint32_t kEndOfFile = 0x00007FFF;
constexpr uint32_t kEndOfFileGoo = 0x00007FFE;
constexpr uint32_t kShort = 0x80000000;
constexpr uint32_t kTableMask = 0xFFFF0000;
constexpr uint32_t kTable = 0x10000000;

// The version from its 8-character field: spaces, then digits to the end. 0 when malformed.
unsigned version_of(const uint8_t *field) {
  unsigned i = 0;
  while (i < 8 && field[i] == ' ')
    i++;
  if (i == 8)
    return 0;
  unsigned v = 0;
  for (; i < 8; i++) {
    if (field[i] < '0' || field[i] > '9')
      return 0;
    v = v * 10 + (field[i] - '0');
  }
  return v;
}

bool top_level(uint32_t type) {
  type &= ~kShort;
  return type == kCommentBlock || type == kEndOfFile || type == kEndOfFileGoo || (type & kTableMask) == kTable;
}

// state.cursor: offset of the next chunk; state.value[0]: size of a chunk header (8 or 12).
int data_check_3dm(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  const unsigned header = (unsigned)record->state.value[0];
  while (record->state.cursor + header <= end) {
    const uint8_t *chunk = buffer + (half + record->state.cursor - record->size);
    const uint32_t type = read_le32(chunk, 0);
    const uint64_t length = header == 8 ? read_le32(chunk, 4) : read_le64(chunk, 4);
    // A length no file can have (or that would wrap the cursor) ends the walk like an unknown type.
    if (!top_level(type) || ((type & kShort) == 0 && length > FORMAT_MAX_SIZE_DEFAULT)) {
      record->data_check = nullptr;
      record->expected_size = 0;
      return DATA_CONTINUE;
    }
    record->state.cursor += header + ((type & kShort) != 0 ? 0 : length);
    if (type == kEndOfFile) {
      record->expected_size = record->state.cursor;
      return DATA_STOP;
    }
  }
  return DATA_CONTINUE;
}

int header_check_3dm(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  const unsigned version = version_of(buffer + 24);
  if (version == 0 || read_le32(buffer, kFirstChunk) != kCommentBlock)
    return 0;
  const unsigned header = version >= 50 ? 12 : 8;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "3dm";
  // The walk reads a whole chunk header at a block boundary.
  if (version >= 2 && blocksize >= header) {
    new_record->state.cursor = kFirstChunk;
    new_record->state.value[0] = header;
    new_record->data_check = data_check_3dm;
  }
  return 1;
}

void register_3dm(format_stats_t *stats) {
  static const uint8_t signature[] = {'3', 'D', ' ', 'G', 'e', 'o', 'm', 'e', 't', 'r', 'y', ' ',
                                      'F', 'i', 'l', 'e', ' ', 'F', 'o', 'r', 'm', 'a', 't', ' '};
  add_header_check(0, signature, sizeof(signature), header_check_3dm, stats);
}

} // namespace

const format_descriptor_t format_3dm = {
    .extension = "3dm",
    .description = "Rhino / openNURBS 3D model",
    .register_checks = register_3dm};
