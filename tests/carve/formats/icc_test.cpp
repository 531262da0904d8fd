// ICC profile handler: header rules, length from the profile size, date from the header.
#include <gtest/gtest.h>

#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// Builds a profile field by field and checks what the handler takes from it and which changed
// fields make it refuse. The cases patch by absolute offset, so the field order in the builder
// must hold: version at 8, class at 12, connection space at 20, date at 24, intent at 64, tag
// count at 128. The size must be at least 132, or the last resize would cut the tag count.
bytes profile(uint32_t size, uint32_t tags) {
  bytes h = be32(size) + bytes_of("lcms") + bytes{4, 0x30, 0, 0} + bytes_of("mntrRGB XYZ ") + be16(2026) + be16(12) +
            be16(15) + be16(12) + be16(30) + be16(45) + bytes_of("acsp") + bytes_of("APPL") + bytes(20, 0) +
            be32(0) + bytes(12, 0) + bytes_of("lcms") + bytes(16, 0);
  h.resize(128, 0);
  h = h + be32(tags);
  h.resize(size, 0x50);
  return h;
}

TEST(IccHeader, LengthDateAndRules) {
  const bytes icc = profile(3000, 10);
  const handler_outcome o = run_handler(format_icc, icc, {.blocksize = 512, .fill = FILL_RANDOM});
  EXPECT_EQ(o.extension, "icc");
  EXPECT_EQ(o.length, 3000u);
  EXPECT_EQ(o.end, END_STOP);
  EXPECT_EQ(o.mtime, local_time_of(2026, 12, 15, 12, 30, 45));
  struct header_case {
    const char *what;
    bytes file;
    bool accepted;
  };
  // Each refused row breaks a single field. In the last, 300 tags of 12 bytes after the first 132
  // need 3732 bytes, more than the 3000 declared.
  const header_case cases[] = {
      {"abstract class, Lab", patched(patched(icc, 12, bytes_of("abst")), 20, bytes_of("Lab ")), true},
      {"version 6", patched(icc, 8, {6}), false},
      {"unknown class", patched(icc, 12, bytes_of("mntx")), false},
      {"connection space RGB", patched(icc, 20, bytes_of("RGB ")), false},
      {"intent 4", patched(icc, 64, be32(4)), false},
      {"reserved byte set", patched(icc, 110, {1}), false},
      {"tags beyond the size", patched(icc, 128, be32(300)), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_icc, c.file).extension, c.accepted ? "icc" : "") << c.what;
}

} // namespace
