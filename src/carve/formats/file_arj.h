// MS-DOS date and time fields, as the DOS-era archivers (ARJ, ACE) store them.
#pragma once

#include <cstdint>

#include "carve/formats/exif_date.h"

// A 32-bit DOS time stamp: the time in the low 16 bits (hours, minutes, seconds / 2), the date in
// the high 16 bits (years since 1980, month, day). 0 when it names no valid time.
inline int64_t dos_time_of(uint32_t stamp) {
  const unsigned time = stamp & 0xFFFF;
  const unsigned date = stamp >> 16;
  const unsigned month = (date >> 5) & 0x0F, day = date & 0x1F;
  if (month < 1 || month > 12 || day < 1 || (time >> 11) > 23 || ((time >> 5) & 0x3F) > 59 || (time & 0x1F) > 29)
    return 0;
  return local_time_of(1980 + (int)(date >> 9), (int)((date >> 5) & 0x0F), (int)(date & 0x1F), (int)(time >> 11),
                       (int)((time >> 5) & 0x3F), (int)(time & 0x1F) * 2);
}
