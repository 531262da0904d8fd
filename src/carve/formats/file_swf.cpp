// Flash movies: "FWS" (uncompressed) and "CWS" (zlib-compressed after the first 8 bytes).
//
// Both start with the signature, a version byte and the file length (little-endian 32-bit at 4).
// An uncompressed movie goes on with the frame rectangle: a 5-bit field width n, then the minimum
// x, maximum x, minimum y and maximum y as n-bit signed numbers; movies place their frame at the
// origin. A compressed movie's zlib stream starts at 8 with a CMF byte whose low nibble is 8
// (deflate).
#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

// The n-bit signed number at bit position *bit (most significant bit first) of p.
int64_t read_bits(const uint8_t *p, unsigned *bit, unsigned n) {
  uint64_t v = 0;
  for (unsigned i = 0; i < n; i++, (*bit)++)
    v = (v << 1) | ((p[*bit / 8] >> (7 - *bit % 8)) & 1);
  if (n > 0 && (v >> (n - 1)) != 0)
    return (int64_t)v - ((int64_t)1 << n);
  return (int64_t)v;
}

int header_check_cws(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  (void)buffer_size;
  const uint32_t length = read_le32(buffer, 4);
  if (buffer[3] < 6 || buffer[3] > 20 || (buffer[8] & 0x0F) != 8 || length < 9)
    return 0;
  // The rest of the zlib header: a window of at most 32 KiB, no preset dictionary, and the check
  // bits that make the two bytes a multiple of 31.
  if ((buffer[8] >> 4) > 7 || (buffer[9] & 0x20) != 0 || read_be16(buffer, 8) % 31 != 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "swc";
  new_record->expected_size = length;
  new_record->data_check = data_check_size;
  return 1;
}

int header_check_fws(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  (void)buffer_size;
  const uint32_t length = read_le32(buffer, 4);
  if (buffer[3] < 3 || buffer[3] > 20 || length <= 8)
    return 0;
  const uint8_t *rect = buffer + 8;
  unsigned bit = 0;
  const unsigned n = (unsigned)read_bits(rect, &bit, 5) & 0x1F;
  const int64_t x_min = read_bits(rect, &bit, n);
  const int64_t x_max = read_bits(rect, &bit, n);
  const int64_t y_min = read_bits(rect, &bit, n);
  const int64_t y_max = read_bits(rect, &bit, n);
  if (x_min != 0 || y_min != 0 || x_max <= 0 || y_max <= 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "swf";
  new_record->expected_size = length;
  new_record->data_check = data_check_size;
  return 1;
}

void register_swf(format_stats_t *stats) {
  add_header_check(0, "CWS", 3, header_check_cws, stats);
  add_header_check(0, "FWS", 3, header_check_fws, stats);
}

} // namespace

const format_descriptor_t format_swf = {
    .extension = "swf", .description = "Macromedia Flash", .register_checks = register_swf};
