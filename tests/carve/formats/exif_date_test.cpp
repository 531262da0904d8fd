/*
 * Checks the date exif_date finds in a run of TIFF bytes, given as a time in the local zone, with
 * 0 for no usable date. tiff_with_dates builds the input from two tag lists, IFD0 first and the
 * Exif IFD second, and local_time gives the value to expect. One test fixes which tag wins, in
 * both byte orders; the other shortens or damages the bytes.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "carve/formats/exif_date.h"
#include "carve/formats/jpeg_builder.h"

namespace {

int64_t local_time(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // -1 lets mktime work out daylight saving for each date; a fixed 0 or 1 could put the summer or
  // the winter dates an hour off.
  tm.tm_isdst = -1;
  return (int64_t)std::mktime(&tm);
}

TEST(ExifDate, TagsAndByteOrders) {
  const int64_t taken = local_time(2023, 4, 15, 9, 30, 12);
  const int64_t digitised = local_time(2022, 1, 2, 3, 4, 5);
  const int64_t changed = local_time(2021, 12, 31, 23, 59, 58);
  struct date_case {
    const char *what;
    bytes tiff;
    int64_t want;
  };
  for (bool le : {true, false}) {
    const date_case cases[] = {
        {"taken in the Exif IFD beats changed in IFD0",
         tiff_with_dates(le, {{0x0132, "2021:12:31 23:59:58"}}, {{0x9003, "2023:04:15 09:30:12"}}), taken},
        {"digitised when taken is absent",
         tiff_with_dates(le, {{0x0132, "2021:12:31 23:59:58"}}, {{0x9004, "2022:01:02 03:04:05"}}), digitised},
        {"changed alone", tiff_with_dates(le, {{0x0132, "2021:12:31 23:59:58"}}, {}), changed},
        {"taken in IFD0", tiff_with_dates(le, {{0x9003, "2023:04:15 09:30:12"}}, {}), taken},
        {"zero date falls back to the next tag",
         tiff_with_dates(le, {{0x0132, "2021:12:31 23:59:58"}}, {{0x9003, "0000:00:00 00:00:00"}}), changed},
        {"no date", tiff_with_dates(le, {}, {}), 0},
        {"not a number", tiff_with_dates(le, {{0x9003, "2023:0x:15 09:30:12"}}, {}), 0},
    };
    for (const auto &c : cases)
      EXPECT_EQ(exif_date(c.tiff.data(), c.tiff.size()), c.want) << c.what << (le ? " (II)" : " (MM)");
  }
}

TEST(ExifDate, EverythingMustLieInsideTheBytes) {
  const bytes t = tiff_with_dates(true, {{0x9003, "2023:04:15 09:30:12"}}, {});
  // The value is the last 20 bytes: 19 characters must be there.
  EXPECT_NE(exif_date(t.data(), t.size() - 1), 0);
  EXPECT_EQ(exif_date(t.data(), t.size() - 2), 0);
  // Entries cut off.
  EXPECT_EQ(exif_date(t.data(), 20), 0);
  EXPECT_EQ(exif_date(t.data(), 4), 0);
  bytes bad = t;
  bad[0] = 'X';
  EXPECT_EQ(exif_date(bad.data(), bad.size()), 0);
  // An IFD offset far outside.
  bytes far = t;
  // Bytes 4 to 7 hold the offset of the first IFD, low byte first here, so it becomes at least
  // 65535, far past the end of this small buffer.
  far[4] = 0xFF;
  far[5] = 0xFF;
  EXPECT_EQ(exif_date(far.data(), far.size()), 0);
}

} // namespace
