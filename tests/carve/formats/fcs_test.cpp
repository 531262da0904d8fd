// Flow Cytometry Standard files: the length from the segment offsets of the header, the optional
// checksum after the last segment (also when a block boundary splits it), and the header rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

std::string field8(uint64_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%8llu", (unsigned long long)v);
  return text;
}

// A file: header, a TEXT segment from 58, a DATA segment of data_size bytes, then the checksum
// text when given. locate_data = false leaves the DATA offsets at 0 as for very large files.
bytes fcs_file(size_t data_size, const std::string &checksum, bool locate_data = true) {
  const std::string text = "/$BEGINANALYSIS/0/$ENDANALYSIS/0/$BYTEORD/1,2,3,4/$DATATYPE/I/$PAR/1/$P1B/32/";
  const uint64_t text_start = 58;
  const uint64_t text_end = text_start + text.size() - 1;
  const uint64_t data_start = text_end + 1;
  const uint64_t data_end = data_start + data_size - 1;
  std::string header = "FCS3.0    " + field8(text_start) + field8(text_end) + field8(locate_data ? data_start : 0) +
                       field8(locate_data ? data_end : 0) + field8(0) + field8(0);
  bytes f = bytes_of(header + text);
  for (size_t i = 0; i < data_size; i++)
    f.push_back((uint8_t)(i * 7 + 1));
  return f + bytes_of(checksum);
}

TEST(FcsLength, SegmentsThenOptionalChecksum) {
  struct length_case {
    const char *what;
    size_t data_size;
    const char *checksum;
  };
  // The TEXT segment takes 58..135, so the DATA segment starts at 136.
  const length_case cases[] = {
      {"small, checksum zeros", 1000, "00000000"},
      {"small, a checksum", 1000, "0000A1F3"},
      {"small, no checksum", 1000, ""},
      {"beyond 64 KiB, checksum", 100000, "00000000"},
      {"beyond 64 KiB, no checksum", 100000, ""},
      // The segments end 3 bytes before a 512-byte boundary: the checksum spans two blocks.
      {"checksum split by a block boundary", 70000 + (512 - (136 + 70000) % 512) - 3, "00001234"},
      {"segments end on a block boundary", 70000 + (512 - (136 + 70000) % 512), "00001234"},
  };
  for (const auto &c : cases) {
    const bytes file = fcs_file(c.data_size, c.checksum);
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_fcs, file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "fcs") << c.what;
        EXPECT_EQ(o.length, file.size()) << c.what << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs;
      }
  }
}

TEST(FcsLength, DataSegmentLocatedByTheTextSegment) {
  // The DATA offsets of the header are 0 (as for a DATA segment beyond 99,999,999 bytes): the
  // $BEGINDATA / $ENDDATA keywords of the TEXT segment locate it, in any case of their names.
  struct keyword_case {
    const char *what;
    std::string keywords;
    bool located;
  };
  const keyword_case cases[] = {
      {"upper case", "$BEGINDATA/200/$ENDDATA/5199/", true},
      {"mixed case, spaces", "$BeginData/ 200 /$enddata/5199/", true},
      {"no $ENDDATA", "$BEGINDATA/200/", false},
      {"$ENDDATA not a number", "$BEGINDATA/200/$ENDDATA/x/", false},
      {"DATA inside the TEXT segment", "$BEGINDATA/60/$ENDDATA/5199/", false},
  };
  for (const auto &c : cases) {
    std::string text = "/$BYTEORD/1,2,3,4/" + c.keywords + "$PAR/1/";
    text.resize(200 - 58, ' ');
    text.back() = '/';
    const std::string header = "FCS3.0    " + field8(58) + field8(199) + field8(0) + field8(0) + field8(0) + field8(0);
    bytes file = bytes_of(header + text);
    file.resize(5200, 0x5C);
    file = file + bytes_of("00000000");
    const handler_outcome o = run_handler(format_fcs, file, {.fill_length = 4096});
    EXPECT_EQ(o.extension, "fcs") << c.what;
    if (c.located) {
      EXPECT_EQ(o.length, file.size()) << c.what;
      EXPECT_EQ(o.end, END_STOP) << c.what;
    } else {
      EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what;
    }
  }
}

TEST(FcsHeader, RefusesMalformedOffsets) {
  const bytes file = fcs_file(1000, "00000000");
  struct damage_case {
    const char *what;
    bytes file;
  };
  const damage_case cases[] = {
      {"no spaces after the version", patched(file, 8, bytes_of("x"))},
      {"a letter in an offset", patched(file, 16, bytes_of("x"))},
      {"an offset of spaces only", patched(file, 26, bytes_of("        "))},
      {"a space inside the digits", patched(file, 10, bytes_of("     5 8"))},
      {"TEXT inside the header", patched(file, 10, bytes_of(field8(40)))},
      {"TEXT ending before it starts", patched(file, 18, bytes_of(field8(57)))},
      {"DATA ending before it starts", patched(file, 34, bytes_of(field8(100)))},
      {"a letter as delimiter", patched(file, 58, bytes_of("A"))},
      {"random bytes after the signature", patched(file, 6, bytes{0x8E, 0x11, 0xF0, 0x3C, 0x99, 0x00, 0x12})},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_fcs, c.file).end, END_REFUSED) << c.what;
}

} // namespace
