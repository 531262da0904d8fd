// Sigma/Foveon raw pictures.
//
// The header is "FOVb", the format version (little-endian 32-bit: major in the high half, 2 to 4),
// a 16-byte unique id, the mark bits, and in versions 2 and 3 the image columns, rows and rotation
// (0, 90, 180 or 270). The section directory that locates everything else is found from the
// file's last four bytes, so the header gives no length.
#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

int header_check_x3f(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  (void)buffer_size;
  const uint32_t version = read_le32(buffer, 4);
  const unsigned major = version >> 16;
  if (major < 2 || major > 4 || (version & 0xFFFF) > 9)
    return 0;
  if (major < 4) {
    const uint32_t columns = read_le32(buffer, 28);
    const uint32_t rows = read_le32(buffer, 32);
    const uint32_t rotation = read_le32(buffer, 36);
    if (columns == 0 || columns > 20000 || rows == 0 || rows > 20000)
      return 0;
    if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270)
      return 0;
  }
  reset_carve_record(new_record);
  new_record->extension = "x3f";
  return 1;
}

void register_x3f(format_stats_t *stats) { add_header_check(0, "FOVb", 4, header_check_x3f, stats); }

} // namespace

const format_descriptor_t format_x3f = {
    .extension = "x3f", .description = "Sigma raw picture", .register_checks = register_x3f};
