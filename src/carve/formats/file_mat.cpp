// MATLAB level 5 MAT-files.
//
// A 128-byte header: 116 bytes of descriptive text ("MATLAB 5.0 MAT-file, ..."), an 8-byte
// subsystem data offset, the version 0x0100 and the endian indicator "IM" (little-endian file) or
// "MI" (big-endian) at 126. Then data elements: a 32-bit type (1-18) and a 32-bit size, the data,
// padded to 8 bytes except for compressed elements (type 15). A small element packs a 16-bit size
// and type in 4 bytes with its data. The file has no end marker: the walk ends at the first bytes
// that are no element. Version 7.3 files (HDF5 behind the same header) give no length.
#include <cstdint>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_mat(format_stats_t *stats);
}

const format_descriptor_t format_mat = {
    .extension = "mat", .description = "Matlab", .max_size = 10485760ULL, .register_checks = register_mat};

namespace {

constexpr uint32_t type_compressed = 15;
constexpr uint32_t max_type = 18;
constexpr uint32_t FLAG_BIG_ENDIAN = 1;

uint32_t read32(const uint8_t *p, size_t off, bool big) { return big ? read_be32(p, off) : read_le32(p, off); }

// state.cursor: the next element's offset.
int data_check_mat(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  handler_state_t &s = record->state;
  const bool big = (s.flags & FLAG_BIG_ENDIAN) != 0;
  if (s.cursor + half < record->size)
    return DATA_ERROR;
  while (s.cursor + 8 <= end) {
    const uint8_t *p = buffer + (half + s.cursor - record->size);
    const uint32_t tag = read32(p, 0, big);
    if ((tag >> 16) != 0) {
      // Small element: size in the upper half, type in the lower, at most 4 data bytes.
      if ((tag >> 16) > 4 || (tag & 0xFFFF) == 0 || (tag & 0xFFFF) > max_type)
        break;
      s.cursor += 8;
      continue;
    }
    const uint32_t type = tag;
    const uint64_t size = read32(p, 4, big);
    if (type == 0 || type > max_type || size == 0)
      break;
    s.cursor += 8 + (type == type_compressed ? size : (size + 7) / 8 * 8);
  }
  if (s.cursor + 8 > end)
    return DATA_CONTINUE;
  record->expected_size = s.cursor;
  return DATA_STOP;
}

int header_check_mat(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 136)
    return 0;
  bool big;
  if (buffer[126] == 'I' && buffer[127] == 'M')
    big = false;
  else if (buffer[126] == 'M' && buffer[127] == 'I')
    big = true;
  else
    return 0;
  const uint16_t version = big ? read_be16(buffer, 124) : read_le16(buffer, 124);
  if (version != 0x0100 && version != 0x0200)
    return 0;
  // The text is printable (padded with spaces or zeros).
  for (unsigned i = 0; i < 116; i++)
    if (buffer[i] != 0 && (buffer[i] < 0x20 || buffer[i] > 0x7E) && buffer[i] != '\n')
      return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = format_mat.extension;
  if (version == 0x0100 && blocksize >= 8) {
    new_record->state.cursor = 128;
    new_record->state.flags = big ? FLAG_BIG_ENDIAN : 0;
    new_record->data_check = data_check_mat;
  }
  return 1;
}

const uint8_t mat_text[7] = {'M', 'A', 'T', 'L', 'A', 'B', ' '};

void register_mat(format_stats_t *stats) { add_header_check(0, mat_text, sizeof(mat_text), header_check_mat, stats); }

} // namespace
