// GIMP images (XCF).
//
// The header is "gimp xcf " and "file" (version 0) or "v" and three digits, a zero byte, the canvas
// width and height (big-endian 32-bit at 14 and 18) and the base colour type (RGB 0, greyscale 1,
// indexed 2) at 22; the image properties follow as (type, length) pairs. The layers and channels
// are reached through pointers scattered over the file, so the header gives no length.
#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

constexpr uint32_t max_canvas = 524288;
constexpr uint32_t last_property_type = 64;

int header_check_xcf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  (void)buffer_size;
  const uint32_t width = read_be32(buffer, 14);
  const uint32_t height = read_be32(buffer, 18);
  if (buffer[13] != 0 || width == 0 || width > max_canvas || height == 0 || height > max_canvas ||
      read_be32(buffer, 22) > 2)
    return 0;
  // The first image property: a known type and a length well below the file's.
  if (read_be32(buffer, 26) > last_property_type || read_be32(buffer, 30) > (1u << 24))
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "xcf";
  return 1;
}

void register_xcf(format_stats_t *stats) {
  add_header_check(0, "gimp xcf file", 13, header_check_xcf, stats);
  add_header_check(0, "gimp xcf v001", 13, header_check_xcf, stats);
  add_header_check(0, "gimp xcf v002", 13, header_check_xcf, stats);
}

} // namespace

const format_descriptor_t format_xcf = {.extension = "xcf",
                                        .description = "Gimp XCF File",
                                        .max_size = 1073741824ULL,
                                        .register_checks = register_xcf};
