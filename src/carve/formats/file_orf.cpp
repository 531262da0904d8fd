// Olympus raw pictures (.orf): a TIFF structure whose little-endian header carries "RS" or "RO"
// in place of the usual 42, and whose first IFD is at 8. The IFD's entry count and its first
// entries are checked (tags in increasing order, known field types); the date comes from the
// Exif reader. The picture data lie where the IFDs point: the candidate runs to the next header.
#include <cstdint>

#include "carve/format_registry.h"
#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_orf(format_stats_t *stats);
}

const format_descriptor_t format_orf = {
    .extension = "orf", .description = "Olympus raw picture", .register_checks = register_orf};

namespace {

int header_check_orf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 512)
    return 0;
  const uint16_t entries = read_le16(buffer, 8);
  if (entries == 0 || entries > 512 || 10 + 12u * entries > buffer_size)
    return 0;
  uint16_t previous = 0;
  const unsigned checked = entries < 8 ? entries : 8;
  for (unsigned i = 0; i < checked; i++) {
    const uint8_t *e = buffer + 10 + 12 * i;
    const uint16_t tag = read_le16(e, 0);
    const uint16_t type = read_le16(e, 2);
    if (tag <= previous || type == 0 || type > 13)
      return 0;
    previous = tag;
  }
  // The Exif reader needs a plain TIFF header: give it the structure with 42 in place.
  uint8_t tiff[4096];
  const unsigned n = buffer_size < sizeof(tiff) ? buffer_size : (unsigned)sizeof(tiff);
  for (unsigned i = 0; i < n; i++)
    tiff[i] = buffer[i];
  tiff[2] = 0x2A;
  tiff[3] = 0x00;
  reset_carve_record(new_record);
  new_record->extension = format_orf.extension;
  new_record->mtime = exif_date(tiff, n);
  return 1;
}

const uint8_t orf_rs[8] = {'I', 'I', 'R', 'S', 0x08, 0x00, 0x00, 0x00};
const uint8_t orf_ro[8] = {'I', 'I', 'R', 'O', 0x08, 0x00, 0x00, 0x00};

void register_orf(format_stats_t *stats) {
  add_header_check(0, orf_rs, sizeof(orf_rs), header_check_orf, stats);
  add_header_check(0, orf_ro, sizeof(orf_ro), header_check_orf, stats);
}

} // namespace
