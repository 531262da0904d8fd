// Stata data sets of releases 113 and 114 (.dta) written in little-endian byte order.
//
// The header: release (0x71 or 0x72), byte order 2, file type 1, an unused zero byte, the variable
// count (16-bit) and the observation count (32-bit), an 81-byte data label and an 18-byte time stamp
// ("dd Mon yyyy hh:mm", the candidate's time), each closed by a zero byte. Then one type byte per variable (1-244 for
// strings of that width, 251-255 for the numeric types), the 33-byte variable names and, after the
// sort list, the display formats, each starting with "%". Value-label tables close the file with
// nothing that marks their end, so the length stays unknown; three signature bytes are weak, so all
// of the above is checked.
#include <cstdint>
#include <cstring>

#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

constexpr unsigned kLabel = 10;
constexpr unsigned kTimeStamp = 91;
constexpr unsigned kTypes = 109;
constexpr unsigned kNameLength = 33;

// A zero byte closes the text of n bytes, and every byte before it is printable.
bool closed_text(const uint8_t *text, unsigned n) {
  for (unsigned i = 0; i < n; i++) {
    if (text[i] == 0)
      return true;
    if (text[i] < 0x20 || text[i] == 0x7F)
      return false;
  }
  return false;
}

bool variable_name(const uint8_t *name) {
  const uint8_t c = name[0];
  if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'))
    return false;
  return closed_text(name, kNameLength);
}

// The time stamp is empty or "dd Mon yyyy hh:mm" (the day may have one digit), read from its end.
bool time_stamp(const uint8_t *t) {
  if (t[0] == 0)
    return true;
  if (!closed_text(t, 18))
    return false;
  const size_t n = strnlen(reinterpret_cast<const char *>(t), 18);
  return (n == 16 || n == 17) && t[n - 3] == ':' && t[n - 6] == ' ' && t[n - 11] == ' ' && t[n - 15] == ' ';
}

int two_digits(const uint8_t *p) {
  if (p[1] < '0' || p[1] > '9' || (p[0] != ' ' && (p[0] < '0' || p[0] > '9')))
    return -1;
  return (p[0] == ' ' ? 0 : (p[0] - '0') * 10) + (p[1] - '0');
}

// The time the time stamp names (local time), or 0 when it is empty or not a date.
int64_t stamp_time(const uint8_t *t) {
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const size_t n = strnlen(reinterpret_cast<const char *>(t), 18);
  if (n != 16 && n != 17)
    return 0;
  const uint8_t *end = t + n; // "dd Mon yyyy hh:mm" read backwards from here
  const int day = n == 17 ? two_digits(t) : (t[0] >= '0' && t[0] <= '9' ? t[0] - '0' : -1);
  int month = 0;
  for (int m = 0; m < 12; m++)
    if (std::memcmp(end - 14, months + 3 * m, 3) == 0)
      month = m + 1;
  int year = 0;
  for (int i = 0; i < 4; i++) {
    const uint8_t c = end[-10 + i];
    if (c < '0' || c > '9')
      return 0;
    year = year * 10 + (c - '0');
  }
  const int hour = two_digits(end - 5);
  const int minute = two_digits(end - 2);
  if (day < 1 || month == 0 || hour < 0 || minute < 0)
    return 0;
  return local_time_of(year, month, day, hour, minute, 0);
}

int header_check_dta(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  const unsigned variables = read_le16(buffer, 4);
  if (buffer[3] != 0 || variables == 0)
    return 0;
  if (!closed_text(buffer + kLabel, 81) || !time_stamp(buffer + kTimeStamp))
    return 0;
  const unsigned format_length = buffer[0] == 0x71 ? 12 : 49;
  // Types, names, sort list, formats: what lies in the buffer is checked (a data set with many
  // variables has more header than the buffer holds).
  const uint64_t names = kTypes + (uint64_t)variables;
  const uint64_t formats = names + (uint64_t)kNameLength * variables + 2 * ((uint64_t)variables + 1);
  if (names + kNameLength > buffer_size)
    return 0;
  for (unsigned v = 0; v < variables; v++) {
    const uint8_t type = buffer[kTypes + v];
    if (type == 0 || (type > 244 && type < 251))
      return 0;
  }
  for (unsigned v = 0; v < variables && names + (uint64_t)kNameLength * (v + 1) <= buffer_size; v++)
    if (!variable_name(buffer + names + kNameLength * v))
      return 0;
  for (unsigned v = 0; v < variables && formats + (uint64_t)format_length * (v + 1) <= buffer_size; v++) {
    const uint8_t *format = buffer + formats + (uint64_t)format_length * v;
    if (format[0] != '%' || !closed_text(format, format_length))
      return 0;
  }
  reset_carve_record(new_record);
  new_record->extension = "dta";
  new_record->mtime = stamp_time(buffer + kTimeStamp);
  return 1;
}

void register_dta(format_stats_t *stats) {
  static const uint8_t release_113[] = {0x71, 0x02, 0x01};
  static const uint8_t release_114[] = {0x72, 0x02, 0x01};
  add_header_check(0, release_113, sizeof(release_113), header_check_dta, stats);
  add_header_check(0, release_114, sizeof(release_114), header_check_dta, stats);
}

} // namespace

const format_descriptor_t format_dta = {
    .extension = "dta",
    .description = "SPSS",
    .enabled_by_default = 0,
    .register_checks = register_dta};
