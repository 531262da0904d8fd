// Digital Picture Exchange (and its Cineon lineage) images.
//
// The file information header starts with the magic "SDPX" (fields big-endian) or "XPDS" (the same
// written little-endian), the offset of the image data (32-bit at 4), the version text ("V1.0" or
// "V2.0", 8 bytes at 8), the total file size (32-bit at 16), the "ditto key" (0 or 1; all ones when
// undefined), and the sizes of the generic (1664 bytes) and industry headers. The creation time is
// text at 160: "YYYY:MM:DD:hh:mm:ss" and a time zone.
#include <cstring>

#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

constexpr unsigned generic_header_size = 1664;

bool digits(const uint8_t *p, unsigned n, int *value) {
  int v = 0;
  for (unsigned i = 0; i < n; i++) {
    if (p[i] < '0' || p[i] > '9')
      return false;
    v = v * 10 + (p[i] - '0');
  }
  *value = v;
  return true;
}

// The creation time "YYYY:MM:DD:hh:mm:ss"; 0 when absent or malformed.
int64_t creation_time(const uint8_t *t) {
  int year, mon, day, hour, min, sec;
  if (!digits(t, 4, &year) || t[4] != ':' || !digits(t + 5, 2, &mon) || t[7] != ':' || !digits(t + 8, 2, &day) ||
      t[10] != ':' || !digits(t + 11, 2, &hour) || t[13] != ':' || !digits(t + 14, 2, &min) || t[16] != ':' ||
      !digits(t + 17, 2, &sec))
    return 0;
  return local_time_of(year, mon, day, hour, min, sec);
}

int header_check_dpx(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  const bool big_endian = buffer[0] == 'S';
  const uint8_t *version = buffer + 8;
  if (version[0] != 'V' || (version[1] != '1' && version[1] != '2') || version[2] != '.' || version[3] != '0' ||
      version[4] != 0)
    return 0;
  const uint32_t image_offset = big_endian ? read_be32(buffer, 4) : read_le32(buffer, 4);
  const uint32_t file_size = big_endian ? read_be32(buffer, 16) : read_le32(buffer, 16);
  const uint32_t ditto_key = big_endian ? read_be32(buffer, 20) : read_le32(buffer, 20);
  if (image_offset < generic_header_size || file_size < image_offset)
    return 0;
  if (ditto_key > 1 && ditto_key != 0xFFFFFFFFU)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "dpx";
  if (buffer_size >= 160 + 19)
    new_record->mtime = creation_time(buffer + 160);
  new_record->expected_size = file_size;
  new_record->data_check = data_check_size;
  return 1;
}

void register_dpx(format_stats_t *stats) {
  add_header_check(0, "SDPX", 4, header_check_dpx, stats);
  add_header_check(0, "XPDS", 4, header_check_dpx, stats);
}

} // namespace

const format_descriptor_t format_dpx = {.extension = "dpx",
                                        .description = "Cineon image file/SMTPE DPX",
                                        .max_size = 10485760ULL,
                                        .register_checks = register_dpx};
