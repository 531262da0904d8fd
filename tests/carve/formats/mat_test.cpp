// MAT-file handler: the level 5 header (version, endian indicator), and the walk over the data
// elements, which ends at the first bytes that are no element.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

bytes mat_header(bool big, uint16_t version = 0x0100) {
  std::string text = "MATLAB 5.0 MAT-file, Platform: GLNXA64, Created on: Tue Dec 15 12:00:00 2026";
  text.resize(116, ' ');
  bytes h = bytes_of(text) + bytes(8, 0);
  if (big)
    return h + bytes{(uint8_t)(version >> 8), (uint8_t)version, 'M', 'I'};
  return h + bytes{(uint8_t)version, (uint8_t)(version >> 8), 'I', 'M'};
}

// An element of type with n data bytes, padded to 8 unless compressed (15).
bytes element(uint32_t type, uint32_t n, bool big) {
  bytes e = big ? be32(type) + be32(n) : le32(type) + le32(n);
  const uint32_t padded = type == 15 ? n : (n + 7) / 8 * 8;
  return e + bytes(padded, 0x00);
}

TEST(MatWalk, ElementsToTheEnd) {
  for (bool big : {false, true}) {
    // A matrix, a compressed element of odd size, a small element (size 2, type 2 packed).
    const bytes small = big ? be32(0x00020002) + bytes{1, 2, 0, 0} : le32(0x00020002) + bytes{1, 2, 0, 0};
    const bytes file = mat_header(big) + element(14, 1000, big) + element(15, 333, big) + small + element(14, 9, big);
    for (unsigned bs : {8u, 512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_mat, file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "mat");
        EXPECT_EQ(o.length, file.size()) << big << " bs " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << big << " bs " << bs;
      }
  }
}

TEST(MatHeader, VersionAndEndianIndicator) {
  const bytes file = mat_header(false) + element(14, 100, false);
  struct header_case {
    const char *what;
    bytes file;
    bool accepted;
  };
  const header_case cases[] = {
      {"little-endian", file, true},
      {"big-endian", mat_header(true) + element(14, 100, true), true},
      {"version 7.3 (HDF5 behind)", mat_header(false, 0x0200), true},
      {"indicator MM", patched(file, 126, bytes_of("MM")), false},
      {"version 3", patched(file, 124, {3, 0}), false},
      {"binary text", patched(file, 40, {0x01}), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_mat, c.file).extension, c.accepted ? "mat" : "") << c.what;
  // Version 7.3 has no walk: the candidate takes all there is.
  const handler_outcome v73 = run_handler(format_mat, mat_header(false, 0x0200) + bytes(1000, 0x89),
                                          {.blocksize = 512, .fill_length = 0});
  EXPECT_EQ(v73.end, END_OUT_OF_DATA);
}

} // namespace
