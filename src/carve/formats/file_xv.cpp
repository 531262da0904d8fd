// Thumbnails of the xv image viewer (.xvpics): "P7 332", comment lines starting with "#" (the last
// one "#END_OF_COMMENTS"), a line "width height 255", then width x height bytes of 3-3-2 colour.
// The header lines sit in the first block, so the header check computes the exact length.
#include <algorithm>

#include "carve/formats/format_list.h"

namespace {

const uint8_t xv_signature[7] = {'P', '7', ' ', '3', '3', '2', '\n'};

// The header lines a thumbnail may have.
constexpr unsigned XV_HEADER_MAX = 4096;
// xv's thumbnails are at most 80 x 60; allow a little more.
constexpr unsigned XV_SIDE_MAX = 1024;

// Reads a decimal number at buffer[*i] followed by one separator byte sep.
bool read_number(const uint8_t *buffer, unsigned limit, unsigned *i, char sep, unsigned *value) {
  unsigned v = 0;
  unsigned digits = 0;
  while (*i < limit && buffer[*i] >= '0' && buffer[*i] <= '9' && digits < 6) {
    v = v * 10 + (buffer[*i] - '0');
    (*i)++;
    digits++;
  }
  if (digits == 0 || *i >= limit || buffer[*i] != sep)
    return false;
  (*i)++;
  *value = v;
  return true;
}

int header_check_xv(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  const unsigned limit = std::min(buffer_size, XV_HEADER_MAX);
  unsigned i = sizeof(xv_signature);
  while (i < limit && buffer[i] == '#') {
    while (i < limit && buffer[i] != '\n') {
      if (buffer[i] < 0x20 && buffer[i] != '\t')
        return 0;
      i++;
    }
    i++;
  }
  unsigned width = 0, height = 0, maxval = 0;
  if (!read_number(buffer, limit, &i, ' ', &width) || !read_number(buffer, limit, &i, ' ', &height) ||
      !read_number(buffer, limit, &i, '\n', &maxval))
    return 0;
  if (maxval != 255 || width == 0 || height == 0 || width > XV_SIDE_MAX || height > XV_SIDE_MAX)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_xv.extension;
  new_record->expected_size = (uint64_t)i + (uint64_t)width * height;
  new_record->data_check = data_check_size;
  return 1;
}

void register_xv(format_stats_t *stats) {
  add_header_check(0, xv_signature, sizeof(xv_signature), header_check_xv, stats);
}

} // namespace

const format_descriptor_t format_xv = {
    .extension = "xv",
    .description = "xv thumbnail",
    .register_checks = register_xv};
