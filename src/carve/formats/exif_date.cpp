// Exif date reader.
#include "carve/formats/exif_date.h"

#include <cstring>
#include <ctime>
#include <initializer_list>

#include "disk/byte_order.h"

namespace {

// Reads calendar dates from TIFF directories and packed DOS stamps, with 0 meaning no usable date
// throughout. exif_date sets the byte order in a tiff_view, locates entries with find_entry and
// passes each hit to date_of_entry, stopping at the first nonzero result. That path and
// dos_time_of both end in local_time_of, so results depend on the process's time zone.
struct tiff_view {
  const uint8_t *p;
  uint64_t size;
  bool le;
  uint16_t u16(uint64_t off) const { return le ? read_le16(p, off) : read_be16(p, off); }
  uint32_t u32(uint64_t off) const { return le ? read_le32(p, off) : read_be32(p, off); }
};

// Offset of the 12-byte entry of tag in the IFD at ifd, or 0 when absent or out of bounds.
uint64_t find_entry(const tiff_view &t, uint64_t ifd, uint16_t tag) {
  // Offsets below 8 fall inside the TIFF header; this also rejects the 0 that exif_date passes
  // when there is no sub-IFD.
  if (ifd < 8 || ifd + 2 > t.size)
    return 0;
  const unsigned count = t.u16(ifd);
  for (unsigned k = 0; k < count; k++) {
    const uint64_t e = ifd + 2 + 12ULL * k;
    if (e + 12 > t.size)
      return 0;
    if (t.u16(e) == tag)
      return e;
  }
  return 0;
}

bool digits(const uint8_t *s, unsigned from, unsigned n, int *out) {
  int v = 0;
  for (unsigned i = from; i < from + n; i++) {
    if (s[i] < '0' || s[i] > '9')
      return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

int64_t date_of_entry(const tiff_view &t, uint64_t e) {
  const uint64_t off = t.u32(e + 8);
  // The text takes 19 bytes, as in "2021:05:03 14:07:09"; its terminating zero is not needed.
  if (off + 19 > t.size)
    return 0;
  const uint8_t *s = t.p + off;
  if (std::memcmp(s, "0000", 4) == 0)
    return 0;
  int year, mon, day, hour, min, sec;
  if (!digits(s, 0, 4, &year) || !digits(s, 5, 2, &mon) || !digits(s, 8, 2, &day) || !digits(s, 11, 2, &hour) ||
      !digits(s, 14, 2, &min) || !digits(s, 17, 2, &sec))
    return 0;
  return local_time_of(year, mon, day, hour, min, sec);
}

} // namespace

int64_t local_time_of(int year, int mon, int day, int hour, int min, int sec) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  // A negative value makes mktime work out whether daylight saving applies.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return t == (std::time_t)-1 ? 0 : (int64_t)t;
}

int64_t exif_date(const uint8_t *tiff, uint64_t size) {
  if (tiff == nullptr || size < 8)
    return 0;
  tiff_view t{tiff, size, false};
  if (tiff[0] == 'I' && tiff[1] == 'I')
    t.le = true;
  else if (!(tiff[0] == 'M' && tiff[1] == 'M'))
    return 0;
  const uint64_t ifd0 = t.u32(4);
  uint64_t exif_ifd = 0;
  if (const uint64_t e = find_entry(t, ifd0, 0x8769); e != 0)
    exif_ifd = t.u32(e + 8);
  static const uint16_t tags[] = {0x9003, 0x9004, 0x0132};
  for (const uint16_t tag : tags) {
    // Tags form the outer loop, so 0x9003 in the sub-IFD wins over 0x0132 in the first IFD.
    for (const uint64_t ifd : {ifd0, exif_ifd}) {
      const uint64_t e = find_entry(t, ifd, tag);
      if (e == 0)
        continue;
      const int64_t when = date_of_entry(t, e);
      if (when != 0)
        return when;
    }
  }
  return 0;
}

int64_t dos_time_of(uint32_t stamp) {
  const unsigned time = stamp & 0xFFFF;
  const unsigned date = stamp >> 16;
  const unsigned month = (date >> 5) & 0x0F, day = date & 0x1F;
  if (month < 1 || month > 12 || day < 1 || (time >> 11) > 23 || ((time >> 5) & 0x3F) > 59 || (time & 0x1F) > 29)
    return 0;
  // For example, 0x52A370E4 splits into date 0x52A3 and time 0x70E4, giving 2021-05-03 14:07:08.
  return local_time_of(1980 + (int)(date >> 9), (int)((date >> 5) & 0x0F), (int)(date & 0x1F), (int)(time >> 11),
                       (int)((time >> 5) & 0x3F), (int)(time & 0x1F) * 2);
}
