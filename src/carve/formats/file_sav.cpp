// SPSS system files (.sav): the 176-byte file header record "$FL2", the product name, the layout
// code (2 or 3, in the file's byte order), the case size, the compression (0 none, 1 bytecode,
// 2 zlib), the weight index, the case count (-1 when unknown), the compression bias (100.0), the
// creation date "dd mmm yy" and time "hh:mm:ss", the file label. The dictionary and data that
// follow carry no total length.
#include <cstring>

#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t sav_signature[23] = {'$', 'F', 'L', '2', '@', '(', '#', ')', ' ', 'S', 'P', 'S',
                                   'S', ' ', 'D', 'A', 'T', 'A', ' ', 'F', 'I', 'L', 'E'};

const char *const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int two_digits(const uint8_t *p) {
  const int hi = p[0] == ' ' ? 0 : p[0] - '0';
  const int lo = p[1] - '0';
  if (hi < 0 || hi > 9 || lo < 0 || lo > 9)
    return -1;
  return hi * 10 + lo;
}

// "dd mmm yy" at p, "hh:mm:ss" at p + 9; 0 when either is not a date.
int64_t creation_time(const uint8_t *p) {
  const int day = two_digits(p);
  const int year = two_digits(p + 7);
  const int hour = two_digits(p + 9);
  const int min = two_digits(p + 12);
  const int sec = two_digits(p + 15);
  if (p[2] != ' ' || p[6] != ' ' || p[11] != ':' || p[14] != ':' || day < 1 || day > 31 || year < 0 ||
      hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 60)
    return 0;
  for (int m = 0; m < 12; m++)
    if (std::memcmp(p + 3, months[m], 3) == 0)
      return local_time_of(year < 70 ? 2000 + year : 1900 + year, m + 1, day, hour, min, sec);
  return 0;
}

int header_check_sav(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  const uint32_t layout_le = read_le32(buffer, 64);
  const bool little = layout_le == 2 || layout_le == 3;
  const uint32_t layout_be = read_be32(buffer, 64);
  if (!little && layout_be != 2 && layout_be != 3)
    return 0;
  const uint32_t compression = little ? read_le32(buffer, 72) : read_be32(buffer, 72);
  if (compression > 2)
    return 0;
  // The bias is the IEEE double 100.0 in the file's byte order.
  const uint64_t bias = little ? read_le64(buffer, 84) : read_be64(buffer, 84);
  if (bias != 0x4059000000000000ULL)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_sav.extension;
  new_record->mtime = creation_time(buffer + 92);
  return 1;
}

void register_sav(format_stats_t *stats) {
  add_header_check(0, sav_signature, sizeof(sav_signature), header_check_sav, stats);
}

} // namespace

const format_descriptor_t format_sav = {
    .extension = "sav",
    .description = "SPSS saved data",
    .register_checks = register_sav};
