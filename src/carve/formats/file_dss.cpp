// Olympus dictation recordings: Digital Speech Standard (".dss", version 2) and DSS Pro (".ds2",
// version 3).
//
// The header starts with the version byte and the three letters, the author at 12, and the start
// and end of the recording at 38 and 50 as twelve digits each, "YYMMDDhhmmss" (years from 2000).
// The header takes as many 512-byte blocks as the version byte says (1024 bytes for DSS, 1536 for
// DSS Pro); the audio follows in 512-byte blocks and nothing in the header gives their number.
#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"

namespace {

constexpr unsigned start_time_offset = 38;
constexpr unsigned end_time_offset = 50;

bool two_digits(const uint8_t *p, int lo, int hi, int *value) {
  if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9')
    return false;
  *value = (p[0] - '0') * 10 + (p[1] - '0');
  return *value >= lo && *value <= hi;
}

// A recording time "YYMMDDhhmmss"; -1 when it is not one.
int64_t recording_time(const uint8_t *t) {
  int year, mon, day, hour, min, sec;
  if (!two_digits(t, 0, 99, &year) || !two_digits(t + 2, 1, 12, &mon) || !two_digits(t + 4, 1, 31, &day) ||
      !two_digits(t + 6, 0, 23, &hour) || !two_digits(t + 8, 0, 59, &min) || !two_digits(t + 10, 0, 59, &sec))
    return -1;
  return local_time_of(2000 + year, mon, day, hour, min, sec);
}

int check_dictation(const uint8_t *buffer, const char *extension, carve_record_t *new_record) {
  const int64_t start = recording_time(buffer + start_time_offset);
  if (start < 0 || recording_time(buffer + end_time_offset) < 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = extension;
  new_record->mtime = start;
  new_record->min_size = 512ULL * buffer[0];
  return 1;
}

int header_check_dss(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  return check_dictation(buffer, "dss", new_record);
}

int header_check_ds2(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  return check_dictation(buffer, "ds2", new_record);
}

void register_dss(format_stats_t *stats) {
  static const uint8_t dss_magic[4] = {0x02, 'd', 's', 's'};
  add_header_check(0, dss_magic, sizeof(dss_magic), header_check_dss, stats);
}

void register_ds2(format_stats_t *stats) {
  static const uint8_t ds2_magic[4] = {0x03, 'd', 's', '2'};
  add_header_check(0, ds2_magic, sizeof(ds2_magic), header_check_ds2, stats);
}

} // namespace

const format_descriptor_t format_ds2 = {
    .extension = "ds2", .description = "Olympus DSS Pro dictation", .register_checks = register_ds2};
const format_descriptor_t format_dss = {
    .extension = "dss", .description = "Digital Speech Standard dictation", .register_checks = register_dss};
