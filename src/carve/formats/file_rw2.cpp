// Panasonic and Leica raw pictures (RW2, RWL).
//
// The file is TIFF-like: "II" 55 00 instead of the TIFF magic, then the offset of the first IFD
// (little-endian 32-bit, 8 in every file seen), whose entries are sorted by tag and use the TIFF
// field types. The raw data are located by maker tags whose byte count is often left zero, so the
// header does not give the file's length.
#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

int header_check_rw2(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  const uint64_t ifd = read_le32(buffer, 4);
  if (ifd < 8 || ifd + 2 > buffer_size)
    return 0;
  const unsigned n = read_le16(buffer, ifd);
  if (n < 4 || n > 500 || ifd + 2 + 12 * (uint64_t)n > buffer_size)
    return 0;
  unsigned previous_tag = 0;
  for (unsigned i = 0; i < n; i++) {
    const uint8_t *e = buffer + ifd + 2 + 12 * i;
    const unsigned tag = read_le16(e, 0);
    const unsigned type = read_le16(e, 2);
    if (type == 0 || type > 13 || tag <= previous_tag)
      return 0;
    previous_tag = tag;
  }
  reset_carve_record(new_record);
  new_record->extension = "rw2";
  return 1;
}

void register_rw2(format_stats_t *stats) {
  static const uint8_t rw2_header[4] = {'I', 'I', 'U', 0x00};
  add_header_check(0, rw2_header, sizeof(rw2_header), header_check_rw2, stats);
}

} // namespace

const format_descriptor_t format_rw2 = {.extension = "rw2",
                                        .description = "Panasonic/Leica RAW",
                                        .header_gap = 2048,
                                        .register_checks = register_rw2};
