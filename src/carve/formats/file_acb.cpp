// Photoshop colour books (".acb").
//
// Big-endian throughout: "8BCB", the version 1, the book id (3000 and up), four strings (title,
// colour name prefix and suffix, description), each a 32-bit count of UTF-16 characters and the
// characters; then the colour count, the page size, the page selector offset and the colour model
// (0 RGB, 2 CMYK, 7 Lab), all 16-bit. Each colour follows as its name (a string as above), a 6-byte
// catalogue code and its components (3 bytes, 4 for CMYK). Books of later versions end with
// "spflspot" or "spflproc". When the whole book lies in the buffer, walking it gives its length.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

constexpr uint32_t max_string = 1024;

// Skips a string at *pos; false when it does not fit before end or is too long.
bool skip_string(const uint8_t *buffer, uint64_t end, uint64_t *pos) {
  if (*pos + 4 > end)
    return false;
  const uint32_t count = read_be32(buffer, *pos);
  if (count > max_string)
    return false;
  *pos += 4 + 2ULL * count;
  return *pos <= end;
}

// The length of the book, 0 when it does not lie in the buffer or its layout breaks.
uint64_t book_length(const uint8_t *buffer, uint64_t end) {
  uint64_t pos = 8;
  for (int i = 0; i < 4; i++)
    if (!skip_string(buffer, end, &pos))
      return 0;
  if (pos + 8 > end)
    return 0;
  const uint16_t colours = read_be16(buffer, pos);
  const uint16_t model = read_be16(buffer, pos + 6);
  if (colours == 0 || (model != 0 && model != 2 && model != 7))
    return 0;
  const unsigned components = model == 2 ? 4 : 3;
  pos += 8;
  for (uint16_t i = 0; i < colours; i++) {
    if (!skip_string(buffer, end, &pos))
      return 0;
    pos += 6 + components;
    if (pos > end)
      return 0;
  }
  if (pos + 8 <= end &&
      (std::memcmp(buffer + pos, "spflspot", 8) == 0 || std::memcmp(buffer + pos, "spflproc", 8) == 0))
    pos += 8;
  return pos;
}

int header_check_acb(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  // A title of at most max_string characters.
  if (read_be32(buffer, 8) > max_string)
    return 0;
  const uint64_t length = book_length(buffer, buffer_size);
  reset_carve_record(new_record);
  new_record->extension = "acb";
  if (length != 0) {
    new_record->expected_size = length;
    new_record->data_check = data_check_size;
  }
  return 1;
}

void register_acb(format_stats_t *stats) {
  static const uint8_t acb_signature[7] = {'8', 'B', 'C', 'B', 0x00, 0x01, 0x0B};
  add_header_check(0, acb_signature, sizeof(acb_signature), header_check_acb, stats);
}

} // namespace

const format_descriptor_t format_acb = {
    .extension = "acb", .description = "Adobe Color Book", .max_size = 104857600ULL, .register_checks = register_acb};
