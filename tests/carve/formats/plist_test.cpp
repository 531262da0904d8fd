// Binary property-list handler: the search for the trailer that settles the length, on a list
// written by python's plistlib and on built lists (the trailer across a block boundary, random
// bytes after the list), lists without their trailer, and refused headers.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// A list of one data object of n bytes: header, the object (marker 4F, its length as a 16-bit
// integer object, the bytes), the one-entry offset table (2-byte offsets) and the trailer.
bytes one_data_object(size_t n) {
  bytes b = bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  b = b + bytes{0x4F, 0x11, (uint8_t)(n >> 8), (uint8_t)n} + bytes(n, 0x77);
  const uint64_t table = b.size();
  b = b + bytes{0x00, 0x08};
  return b + bytes{0, 0, 0, 0, 0, 0, 2, 1} + be64(1) + be64(0) + be64(table);
}

TEST(PlistWalk, LengthFromTheTrailer) {
  struct list_case {
    const char *what;
    bytes file;
  };
  const list_case cases[] = {
      {"plistlib list", load_sample("records/sample.plist")},
      // 8 + 4 + 486 + 2 = 500: the trailer crosses the 512 boundary.
      {"trailer across a block boundary", one_data_object(486)},
      {"list of several blocks", one_data_object(9000)},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_plist, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "plist") << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " bs " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what;
      }
}

TEST(PlistWalk, NoTrailerNoLength) {
  const bytes list = one_data_object(1000);
  const size_t trailer = list.size() - 32;
  struct open_case {
    const char *what;
    bytes file;
  };
  const open_case cases[] = {
      {"cut before the trailer", truncated(list, trailer)},
      {"table offset one off", patched(list, list.size() - 1, {(uint8_t)(list.back() + 1)})},
      {"offset size 9", patched(list, trailer + 6, {9})},
      {"top object beyond the object count", patched(list, trailer + 16, be64(1))},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_plist, c.file, {.fill_length = 8192});
    EXPECT_EQ(o.extension, "plist") << c.what;
    EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what;
  }
}

TEST(PlistHeader, FirstObjectMarker) {
  const bytes list = one_data_object(100);
  struct marker_case {
    uint8_t marker;
    bool accepted;
  };
  const marker_case cases[] = {{0x4F, true},  {0xD1, true},  {0x33, true},  {0x08, true},
                               {0x70, false}, {0x34, false}, {0xF0, false}, {0x02, false}};
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_plist, patched(list, 8, {c.marker})).end != END_REFUSED, c.accepted)
        << std::hex << (int)c.marker;
}

} // namespace
