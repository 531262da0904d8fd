// binvox voxel models.
//
// A text header: "#binvox 1", "dim D H W", optionally "translate x y z" and "scale s", then "data",
// each on its own line. The voxels follow as run-length pairs of bytes: a value (0 or 1) and a
// count (1 to 255). The file ends with the pair that completes D x H x W voxels; the data check
// walks the pairs to it.
#include <cstring>

#include "carve/formats/data_window.h"
#include "carve/formats/format_list.h"

namespace {

constexpr unsigned magic_size = 14; // "#binvox 1\ndim "
constexpr unsigned max_header = 1024;
constexpr uint64_t max_dimension = 1 << 14;

// Reads a decimal number of 1 to 5 digits ending with the separator sep; advances pos past sep.
bool number(const uint8_t *p, unsigned end, unsigned *pos, char sep, uint64_t *value) {
  uint64_t v = 0;
  unsigned i = *pos;
  while (i < end && i - *pos < 6 && p[i] >= '0' && p[i] <= '9')
    v = v * 10 + (p[i++] - '0');
  if (i == *pos || i - *pos > 5 || i >= end || p[i] != sep)
    return false;
  *pos = i + 1;
  *value = v;
  return true;
}

// state.cursor: the next pair; state.value[0]: voxels still to come.
int data_check_binvox(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  for (;;) {
    const uint8_t *p = in_window(buffer, buffer_size, record, record->state.cursor, 2);
    if (p == nullptr)
      return DATA_CONTINUE;
    if (p[0] > 1 || p[1] == 0 || p[1] > record->state.value[0])
      return DATA_ERROR;
    record->state.value[0] -= p[1];
    record->state.cursor += 2;
    if (record->state.value[0] == 0) {
      record->expected_size = record->state.cursor;
      return DATA_STOP;
    }
  }
}

int header_check_binvox(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                        const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  const unsigned end = buffer_size < max_header ? buffer_size : max_header;
  unsigned pos = magic_size;
  uint64_t d, h, w;
  if (!number(buffer, end, &pos, ' ', &d) || !number(buffer, end, &pos, ' ', &h) ||
      !number(buffer, end, &pos, '\n', &w))
    return 0;
  if (d == 0 || h == 0 || w == 0 || d > max_dimension || h > max_dimension || w > max_dimension)
    return 0;
  // The optional lines, then "data".
  for (;;) {
    if (pos + 5 > end)
      return 0;
    if (std::memcmp(buffer + pos, "data\n", 5) == 0) {
      pos += 5;
      break;
    }
    if (std::memcmp(buffer + pos, "translate ", 10) != 0 && std::memcmp(buffer + pos, "scale ", 6) != 0)
      return 0;
    while (pos < end && buffer[pos] != '\n') {
      const uint8_t c = buffer[pos];
      if (c < 0x20 || c > 0x7E)
        return 0;
      pos++;
    }
    pos++;
  }
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "binvox";
  if (blocksize >= 2) {
    new_record->state.cursor = pos;
    new_record->state.value[0] = d * h * w;
    new_record->data_check = data_check_binvox;
  }
  return 1;
}

void register_binvox(format_stats_t *stats) {
  add_header_check(0, "#binvox 1\ndim ", magic_size, header_check_binvox, stats);
}

} // namespace

const format_descriptor_t format_binvox = {
    .extension = "binvox", .description = "binvox voxel model", .register_checks = register_binvox};
