// DOS dates and times of FAT and exFAT entries.
#include <ctime>
#include <mutex>

#include "fs/fat.h"

int64_t fat_time_to_unix(uint16_t date, uint16_t time, int64_t tz_offset) {
  static const int days_before_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int64_t year = date >> 9; // since 1980
  const unsigned month = ((unsigned)(date >> 5) - 1) & 15;
  const int64_t day = date & 31;
  const int64_t before = month < 12 ? days_before_month[month] : 0;
  int64_t days = (day - 1) + before + year / 4 + year * 365 + 3653;
  if (year % 4 == 0 && month < 2)
    days -= 1;
  return days * 86400 + (int64_t)(time >> 11) * 3600 + (int64_t)((time >> 5) & 63) * 60 + (int64_t)(time & 31) * 2 +
         tz_offset;
}

int64_t fat_local_tz_offset() {
  // The time-zone rules are loaded once for the process; later reads only take the offset.
  static std::once_flag loaded;
  std::call_once(loaded, [] { tzset(); });
  const time_t now = std::time(nullptr);
  struct tm local;
#ifdef _WIN32
  localtime_s(&local, &now);
  // The C run-time's zone variable: older run-times (msvcrt) have no _get_timezone.
  const long west = _timezone;
#else
  localtime_r(&now, &local);
  const long west = timezone;
#endif
  int64_t offset = west;
  if (local.tm_isdst > 0)
    offset -= 3600;
  return offset;
}
