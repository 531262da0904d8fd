// FAT subdirectories: the "." and ".." entries that open a directory's first cluster, their
// attribute, size and date rules, and the write time taken from the "." entry.
#include <gtest/gtest.h>

#include <string>

#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// 2024-05-17 13:45:30 in FAT's packed date and time.
constexpr uint16_t kDate = (2024 - 1980) << 9 | 5 << 5 | 17;
// Seconds are stored in steps of two, so 15 stands for 30 seconds; the whole value is 0x6DAF.
constexpr uint16_t kTime = 13 << 11 | 45 << 5 | 15;

// Builds one 32-byte directory entry; name11 must be exactly 11 characters, padded with spaces,
// because the attribute follows at byte 11. The cluster number is split: 0x00123456 puts 0x0012 at
// bytes 20-21 and 0x3456 at 26-27, low byte first. Just the low 16 bits of size are written, so it
// must stay below 65536.
bytes entry(const std::string &name11, uint8_t attr, uint32_t cluster, uint32_t size = 0) {
  bytes e(32, 0);
  std::copy(name11.begin(), name11.end(), e.begin());
  e[11] = attr;
  e[20] = (uint8_t)(cluster >> 16);
  e[21] = (uint8_t)(cluster >> 24);
  e[22] = (uint8_t)kTime;
  e[23] = (uint8_t)(kTime >> 8);
  e[24] = (uint8_t)kDate;
  e[25] = (uint8_t)(kDate >> 8);
  e[26] = (uint8_t)cluster;
  e[27] = (uint8_t)(cluster >> 8);
  e[28] = (uint8_t)size;
  e[29] = (uint8_t)(size >> 8);
  return e;
}

// A directory cluster of 2048 bytes: ".", "..", a file, then free entries.
bytes directory(uint32_t self = 0x1234, uint32_t parent = 0) {
  // The entries start at 0, 32 and 64. The tests patch by these offsets, so a change of order here
  // would make them damage the wrong field.
  bytes d = entry(".          ", 0x10, self) + entry("..         ", 0x10, parent) +
            entry("REPORT  TXT", 0x20, 0x1240, 1234);
  d.resize(2048, 0);
  return d;
}

TEST(FatDirectory, DotEntriesAccepted) {
  struct accept_case {
    const char *what;
    bytes cluster;
  };
  // A parent of 0 means the root directory. 0x32 is the directory bit 0x10 with archive 0x20 and
  // hidden 0x02, and the FAT32 case needs both halves of the cluster number.
  const accept_case cases[] = {
      {"parent is the root", directory()},
      {"parent is another directory", directory(0x1234, 0x0800)},
      {"FAT32 cluster above 65535", directory(0x00123456, 0x00020000)},
      {"hidden and archive bits", patched(directory(), 11, {0x32})},
      {"lower-case flags of byte 12", patched(directory(), 12, {0x18})},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_fat, c.cluster);
    EXPECT_EQ(o.extension, "fat") << c.what;
    EXPECT_EQ(o.mtime, local_time_of(2024, 5, 17, 13, 45, 30)) << c.what;
  }
}

TEST(FatDirectory, RefusesWhatIsNotADirectoryStart) {
  const bytes d = directory();
  struct damage_case {
    const char *what;
    bytes cluster;
  };
  // Each case breaks one rule of an otherwise good cluster. Offsets from 32 up fall in the ".."
  // entry: 43 is its attribute (32 + 11) and 60 its size (32 + 28). In the dates 44 is 2024 -
  // 1980, so the year and the other date fields stay valid while the month or the day fails.
  const damage_case cases[] = {
      {"second entry not ..", patched(d, 33, {' '})},
      {"second entry a file name", patched(d, 32, bytes_of("FOO        "))},
      {". without the directory bit", patched(d, 11, {0x20})},
      {".. without the directory bit", patched(d, 43, {0x00})},
      {". with the volume bit", patched(d, 11, {0x18})},
      {"unused attribute bits", patched(d, 11, {0x50})},
      {"byte 12 outside the case flags", patched(d, 12, {0x01})},
      {". with a size", patched(d, 28, {1})},
      {".. with a size", patched(d, 60, {1})},
      {"month 13", patched(d, 24, le16((44 << 9) | (13 << 5) | 1))},
      {"day 0", patched(d, 24, le16((44 << 9) | (5 << 5)))},
      {"hour 24", patched(d, 22, le16(24 << 11))},
      {"minute 60", patched(d, 22, le16(60 << 5))},
      {"no date but a time", patched(d, 24, le16(0))},
      {". naming cluster 0", directory(0, 0)},
      {". naming its parent's cluster", directory(0x800, 0x800)},
      {".. naming cluster 1", directory(0x1234, 1)},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_fat, c.cluster).end, END_REFUSED) << c.what;
}

} // namespace
