// Flash handler: the header rules of "FWS" and "CWS" movies and the length from their header.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// Packs the frame rectangle: 5-bit width n, then four n-bit signed numbers.
bytes rect(unsigned n, int32_t x_min, int32_t x_max, int32_t y_min, int32_t y_max) {
  std::vector<int> bits;
  for (int i = 4; i >= 0; i--)
    bits.push_back((n >> i) & 1);
  // Each value is cut to its low n bits in two's complement, highest bit first, so -5 keeps its
  // sign bit. With n = 15 the range ends at 16383, which 11000 fits.
  for (int32_t v : {x_min, x_max, y_min, y_max})
    for (int i = (int)n - 1; i >= 0; i--)
      bits.push_back(((uint32_t)v >> i) & 1);
  // Rounds up to whole bytes: n = 15 gives 5 + 4 * 15 = 65 bits, hence 9 bytes with 7 zero bits at
  // the end.
  bytes out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); i++)
    out[i / 8] |= (uint8_t)(bits[i] << (7 - i % 8));
  return out;
}

// The stated length is also the real size, since the resize pads or cuts the movie to it.
bytes fws(uint8_t version, uint32_t length, const bytes &frame) {
  bytes m = bytes{'F', 'W', 'S', version} + le32(length) + frame + bytes{0, 24, 1, 0};
  m.resize(length, 0x3F);
  return m;
}

// Here the stated length and the stored size are separate, because a compressed movie's header
// gives its unpacked length. The defaults 0x78 0x9C form a valid zlib header: 0x789C is 31 * 996.
bytes cws(uint8_t version, uint32_t length, uint8_t cmf, size_t stored, uint8_t flg = 0x9C) {
  bytes m = bytes{'C', 'W', 'S', version} + le32(length) + bytes{cmf, flg};
  m.resize(stored, 0x5D);
  return m;
}

TEST(SwfHeader, LengthAndRules) {
  struct swf_case {
    const char *what;
    bytes file;
    const char *extension; // "" refused
    uint64_t length;
  };
  const bytes frame = rect(15, 0, 11000, 0, 8000);
  // The accepted compressed case expects the header's 5000, not the 1200 stored bytes. 0xBB and
  // 0x1C keep the zlib header divisible by 31, so those two cases fail only on the dictionary bit
  // and the window size, while 0x9D breaks the divisibility itself.
  const swf_case cases[] = {
      {"uncompressed", fws(10, 3000, frame), "swf", 3000},
      {"uncompressed, version 3", fws(3, 700, frame), "swf", 700},
      {"uncompressed, version 2", fws(2, 700, frame), "", 0},
      {"uncompressed, version 21", fws(21, 700, frame), "", 0},
      {"frame not at the origin", fws(10, 700, rect(15, 20, 11000, 0, 8000)), "", 0},
      {"empty frame", fws(10, 700, rect(15, 0, 0, 0, 8000)), "", 0},
      {"negative frame", fws(10, 700, rect(15, 0, 11000, 0, -5)), "", 0},
      {"compressed", cws(10, 5000, 0x78, 1200), "swc", 5000},
      {"compressed, version 5", cws(5, 5000, 0x78, 1200), "", 0},
      {"compressed, not deflate", cws(10, 5000, 0x79, 1200), "", 0},
      {"compressed, length 8", cws(10, 8, 0x78, 1200), "", 0},
      {"compressed, zlib check bits", cws(10, 5000, 0x78, 1200, 0x9D), "", 0},
      {"compressed, preset dictionary", cws(10, 5000, 0x78, 1200, 0xBB), "", 0},
      {"compressed, 64 KiB window", cws(10, 5000, 0x88, 1200, 0x1C), "", 0},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u}) {
      const handler_outcome o = run_handler(format_swf, c.file, {.blocksize = bs, .fill = FILL_RANDOM});
      // For refused cases this is the whole check: the extension must stay empty.
      EXPECT_EQ(o.extension, c.extension) << c.what;
      if (*c.extension != 0) {
        EXPECT_EQ(o.length, c.length) << c.what;
        EXPECT_EQ(o.end, END_STOP) << c.what;
      }
    }
}

} // namespace
