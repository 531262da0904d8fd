// Fujifilm raw pictures.
//
// The header is "FUJIFILMCCD-RAW ", a four-digit format version, an eight-character camera id and
// the camera name padded with zeros to 32 bytes; then a four-digit directory version. At 84 lie
// three big-endian (offset, length) pairs: the embedded JPEG preview, the CFA header and the CFA
// (raw sensor) data. The picture ends where the furthest of the three ends.
#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

bool digits(const uint8_t *p, unsigned n) {
  for (unsigned i = 0; i < n; i++)
    if (p[i] < '0' || p[i] > '9')
      return false;
  return true;
}

int header_check_raf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  (void)buffer_size;
  if (!digits(buffer + 16, 4) || !digits(buffer + 60, 4))
    return 0;
  uint64_t end = 108;
  for (unsigned i = 0; i < 3; i++) {
    const uint64_t offset = read_be32(buffer, 84 + 8 * i);
    const uint64_t length = read_be32(buffer, 88 + 8 * i);
    if (length != 0 && offset < 108)
      return 0;
    if (offset + length > end)
      end = offset + length;
  }
  // The JPEG preview is always there, and starts with its SOI marker when in the buffer.
  const uint64_t jpeg = read_be32(buffer, 84);
  if (read_be32(buffer, 88) == 0 || (jpeg + 2 <= buffer_size && (buffer[jpeg] != 0xFF || buffer[jpeg + 1] != 0xD8)))
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "raf";
  new_record->expected_size = end;
  new_record->data_check = data_check_size;
  return 1;
}

void register_raf(format_stats_t *stats) { add_header_check(0, "FUJIFILMCCD-RAW ", 16, header_check_raf, stats); }

} // namespace

const format_descriptor_t format_raf = {
    .extension = "raf", .description = "Fujifilm raw picture", .register_checks = register_raf};
