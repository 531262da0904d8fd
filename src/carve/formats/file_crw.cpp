// Canon CRW raw pictures (the camera image file format, a heap of tagged records).
//
// The file starts with the byte order ("II" or "MM"), the length of the file header (32-bit in that
// byte order, 26 in the cameras' files), the type "HEAP" and subtype "CCDR", and the version. The
// root heap runs from the end of the header to the end of the file, whose last four bytes locate its
// record table, so the header does not give the file's length. The TIFF family shares the "II" and
// "MM" signatures: anything without the CRW header is left to it.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

int header_check_crw(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  if (std::memcmp(buffer + 6, "HEAPCCDR", 8) != 0)
    return 0;
  const bool little = buffer[0] == 'I';
  const uint32_t header_size = little ? read_le32(buffer, 2) : read_be32(buffer, 2);
  if (header_size < 14 || header_size > 512)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "crw";
  return 1;
}

void register_crw(format_stats_t *stats) {
  add_header_check(0, "II", 2, header_check_crw, stats);
  add_header_check(0, "MM", 2, header_check_crw, stats);
}

} // namespace

const format_descriptor_t format_crw = {
    .extension = "crw", .description = "Canon raw picture", .register_checks = register_crw};
