// STL models in their text form: "solid", a name, then "facet normal" records or, for an empty
// model, "endsolid". The file is text to its end, so the text data check ends it after its last
// text byte. (The binary form has no signature; a binary file whose 80-byte header happens to begin
// with "solid " fails the test for the first keyword.)
#include <algorithm>
#include <cstring>

#include "carve/formats/format_list.h"
#include "carve/formats/text_common.h"

namespace {

const uint8_t stl_signature[6] = {'s', 'o', 'l', 'i', 'd', ' '};

// Longest model name the check skips to find the first keyword.
constexpr unsigned STL_NAME_MAX = 512;

bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int header_check_stl(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  const unsigned limit = std::min(buffer_size, STL_NAME_MAX);
  unsigned i = sizeof(stl_signature);
  while (i < limit && buffer[i] != '\n') {
    if (!is_text_char(buffer[i]))
      return 0;
    i++;
  }
  while (i < limit && is_space(buffer[i]))
    i++;
  if (i + 12 > buffer_size)
    return 0;
  if (std::memcmp(buffer + i, "facet normal", 12) != 0 && std::memcmp(buffer + i, "endsolid", 8) != 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_stl.extension;
  new_record->data_check = data_check_text;
  return 1;
}

void register_stl(format_stats_t *stats) {
  add_header_check(0, stl_signature, sizeof(stl_signature), header_check_stl, stats);
}

} // namespace

const format_descriptor_t format_stl = {
    .extension = "stl",
    .description = "STL 3D model (ASCII)",
    .register_checks = register_stl};
