// JPEG XR (HD Photo) pictures in their TIFF-like container.
//
// "II" BC 01, then the offset of the first IFD (little-endian 32-bit). Its entries follow the TIFF
// layout (tag, field type, count, value or offset); the coded image is located by ImageOffset
// (0xBCC0) and ImageByteCount (0xBCC1), an optional alpha plane by AlphaOffset (0xBCC2) and
// AlphaByteCount (0xBCC3). The file ends at the furthest of the IFD, its tag values and the planes.
#include <algorithm>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

unsigned field_size(unsigned type) {
  static const unsigned sizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < 14 ? sizes[type] : 0;
}

int header_check_wdp(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  const uint64_t ifd = read_le32(buffer, 4);
  if (ifd < 8 || ifd + 2 > buffer_size)
    return 0;
  const unsigned n = read_le16(buffer, ifd);
  if (n == 0 || n > 256 || ifd + 2 + 12 * (uint64_t)n + 4 > buffer_size)
    return 0;
  uint64_t end = ifd + 2 + 12 * (uint64_t)n + 4;
  uint64_t plane[4] = {0, 0, 0, 0}; // image offset, image bytes, alpha offset, alpha bytes
  unsigned previous_tag = 0;
  for (unsigned i = 0; i < n; i++) {
    const uint8_t *e = buffer + ifd + 2 + 12 * i;
    const unsigned tag = read_le16(e, 0);
    const unsigned type = read_le16(e, 2);
    const uint64_t count = read_le32(e, 4);
    const unsigned size = field_size(type);
    // Entries are sorted by tag.
    if (size == 0 || tag <= previous_tag)
      return 0;
    previous_tag = tag;
    const uint64_t value = type == 3 && count == 1 ? read_le16(e, 8) : read_le32(e, 8);
    if (count * size > 4 && value + count * size > end)
      end = value + count * size;
    if (tag >= 0xBCC0 && tag <= 0xBCC3 && count == 1)
      plane[tag - 0xBCC0] = value;
  }
  if (plane[0] < 8 || plane[1] == 0)
    return 0;
  end = std::max(end, plane[0] + plane[1]);
  if (plane[2] != 0)
    end = std::max(end, plane[2] + plane[3]);
  reset_carve_record(new_record);
  new_record->extension = "wdp";
  new_record->expected_size = end;
  new_record->data_check = data_check_size;
  return 1;
}

void register_wdp(format_stats_t *stats) {
  static const uint8_t wdp_header[4] = {'I', 'I', 0xBC, 0x01};
  add_header_check(0, wdp_header, sizeof(wdp_header), header_check_wdp, stats);
}

} // namespace

const format_descriptor_t format_wdp = {
    .extension = "wdp", .description = "JPEG XR / HD Photo", .register_checks = register_wdp};
