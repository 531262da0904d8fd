// The dates the handlers read: an Exif/TIFF structure's (the JPEG handler and the TIFF-based
// formats), calendar fields, MS-DOS time stamps.
#pragma once

#include <cstdint>

// tiff points at a TIFF header ("II*\0" or "MM\0*"), size bytes readable. Looks for the date taken
// (0x9003), then the date digitised (0x9004), then the date changed (0x0132), each in the first IFD
// and in the Exif sub-IFD; returns the local time it names, or 0.
int64_t exif_date(const uint8_t *tiff, uint64_t size);

// A date and time read from a file (local time, daylight saving unknown) as seconds since 1970;
// 0 when it is not a valid time.
int64_t local_time_of(int year, int mon, int day, int hour, int min, int sec);

// A 32-bit MS-DOS time stamp, as DOS-era archives and FAT directory entries store it: the time in
// the low 16 bits (hours, minutes, seconds / 2), the date in the high 16 bits (years since 1980,
// month, day). 0 when it names no valid time.
int64_t dos_time_of(uint32_t stamp);
