// StuffIt archives: the StuffIt 5 header's text, version and total length; the 7100 form.
#include <gtest/gtest.h>

#include <string>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// Exactly 80 bytes with its line end, so the version and length fields that follow it stay at
// fixed offsets.
const char *const sit5_text = "StuffIt (c)1997-2002 Aladdin Systems, Inc., http://www.aladdinsys.com/StuffIt/\r\n";

// Builds a StuffIt 5 file whose version sits at byte 82 and whose big-endian total length sits at
// 84. The file is at least 100 bytes, so sit5(99) states a length one short of its real size.
bytes sit5(uint32_t length, uint8_t version = 5, const std::string &text = sit5_text) {
  bytes h = bytes_of(text);
  // Pads a shorter text with zeros, so a changed text leaves the later fields in place.
  h.resize(80, 0);
  h = h + bytes{0x1A, 0x00, version, 0x00} + bytes(4, 0);
  write_be32(h.data(), 84, length);
  h.resize(length > 100 ? length : 100, 0x2D);
  return h;
}

TEST(SitHeader, StuffIt5LengthFromTheHeader) {
  struct sit_case {
    const char *what;
    bytes file;
    bool accepted;
    uint64_t length; // 0: whole blocks
  };
  const sit_case cases[] = {
      {"version 5", sit5(3333), true, 3333},
      {"another version keeps whole blocks", sit5(3333, 1), true, 0},
      {"length below the header keeps whole blocks", sit5(99), true, 0},
      {"other text after the name", sit5(3333, 5, "StuffIt Expander data file"), false, 0},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u}) {
      const handler_outcome o = run_handler(format_sit, c.file, {.blocksize = bs, .fill = FILL_RANDOM});
      if (!c.accepted) {
        EXPECT_EQ(o.end, END_REFUSED) << c.what;
        // A refused case has no extension or length to compare.
        continue;
      }
      EXPECT_EQ(o.extension, "sit") << c.what;
      if (c.length != 0) {
        EXPECT_EQ(o.length, c.length) << c.what << " " << bs;
        // 3333 is no multiple of either block size, so stopping there proves the length came from
        // the field.
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs;
      } else {
        EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what << " " << bs;
      }
    }
}

TEST(SitHeader, The7100Form) {
  const handler_outcome o = run_handler(format_sit_3d, bytes_of("7100 3.3D 7100") + bytes(200, 0x20));
  EXPECT_EQ(o.extension, "sit");
  EXPECT_EQ(o.format, "sit");
  EXPECT_EQ(o.end, END_OUT_OF_DATA);
  // One changed letter, D to E, is enough for refusal.
  EXPECT_EQ(run_handler(format_sit_3d, bytes_of("7100 3.3E 7100") + bytes(200, 0x20)).end, END_REFUSED);
}

} // namespace
