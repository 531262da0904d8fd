// Portable bitmaps, greymaps and pixmaps (P1..P6) whose header starts with a comment line.
//
// The header is "P" and the type digit, then whitespace-separated decimal width, height and (but
// for bitmaps) largest sample value, with "#" comments running to the end of their line in
// between; a single whitespace character ends it. The binary types (P4..P6) then hold exactly
// height rows: a bitmap row packs 8 pixels per byte, a greymap row has one sample per pixel and a
// pixmap row three, each sample one byte when the largest value is below 256 and two otherwise.
// The plain (ASCII) types have no such size.
#include "carve/format_registry.h"
#include "carve/formats/format_list.h"

namespace {

constexpr unsigned max_header = 4096;
constexpr unsigned max_comment = 1024;

bool space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips whitespace and comments from *pos; false when the header turns out malformed.
bool skip_filler(const uint8_t *p, unsigned limit, unsigned *pos) {
  while (*pos < limit) {
    if (space(p[*pos])) {
      (*pos)++;
    } else if (p[*pos] == '#') {
      const unsigned start = *pos;
      while (*pos < limit && p[*pos] != '\n' && p[*pos] != '\r') {
        if (p[*pos] == 0 || *pos - start > max_comment)
          return false;
        (*pos)++;
      }
    } else {
      return true;
    }
  }
  return false;
}

// A decimal number of 1 to 7 digits followed by whitespace or a comment.
bool number(const uint8_t *p, unsigned limit, unsigned *pos, uint32_t *value) {
  if (!skip_filler(p, limit, pos))
    return false;
  uint32_t v = 0;
  unsigned digits = 0;
  while (*pos < limit && p[*pos] >= '0' && p[*pos] <= '9') {
    if (++digits > 7)
      return false;
    v = v * 10 + (uint32_t)(p[*pos] - '0');
    (*pos)++;
  }
  if (digits == 0 || *pos >= limit || !(space(p[*pos]) || p[*pos] == '#'))
    return false;
  *value = v;
  return true;
}

int header_check_pnm(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  const unsigned limit = buffer_size < max_header ? buffer_size : max_header;
  const unsigned type = buffer[1] - '0';
  unsigned pos = 3;
  uint32_t width;
  uint32_t height;
  uint32_t max_value = 1;
  if (!number(buffer, limit, &pos, &width) || !number(buffer, limit, &pos, &height) || width == 0 || height == 0)
    return 0;
  const bool bitmap = type == 1 || type == 4;
  if (!bitmap && (!number(buffer, limit, &pos, &max_value) || max_value == 0 || max_value > 65535))
    return 0;
  // The binary raster follows exactly one whitespace character.
  if (type >= 4 && !space(buffer[pos]))
    return 0;
  static const char *const extensions[3] = {"pbm", "pgm", "ppm"};
  reset_carve_record(new_record);
  new_record->extension = extensions[(type - 1) % 3];
  if (type >= 4) {
    // The raster starts after the one whitespace character that ends the header.
    const uint64_t bytes_per_sample = max_value < 256 ? 1 : 2;
    uint64_t row;
    if (type == 4)
      row = (width + 7) / 8;
    else
      row = (uint64_t)width * bytes_per_sample * (type == 6 ? 3 : 1);
    new_record->expected_size = pos + 1 + row * height;
    new_record->data_check = data_check_size;
  }
  return 1;
}

void register_pnm(format_stats_t *stats) {
  static const uint8_t signatures[6][5] = {
      {'P', '1', 0x0A, '#', ' '}, {'P', '2', 0x0A, '#', ' '}, {'P', '3', 0x0A, '#', ' '},
      {'P', '4', 0x0A, '#', ' '}, {'P', '5', 0x0A, '#', ' '}, {'P', '6', 0x0A, '#', ' '},
  };
  for (const auto &s : signatures)
    add_header_check(0, s, sizeof(s), header_check_pnm, stats);
}

} // namespace

const format_descriptor_t format_pnm = {
    .extension = "pnm", .description = "Portable anymap image", .register_checks = register_pnm};
