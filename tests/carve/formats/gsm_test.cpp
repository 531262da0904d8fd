// Raw GSM handler: the run of 33-byte frames the header check wants, and the frame walk that ends
// the file at the first frame without the D signature.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// n frames with the signature nibble D and varying contents.
bytes frames(size_t n) {
  bytes g;
  uint32_t x = 7;
  for (size_t k = 0; k < n; k++) {
    g.push_back((uint8_t)(0xD0 | (k & 0x0F)));
    for (int i = 1; i < 33; i++) {
      x = x * 1103515245u + 12345u;
      g.push_back((uint8_t)(x >> 16));
    }
  }
  return g;
}

TEST(GsmWalk, EndsAtTheFirstFrameWithoutTheSignature) {
  for (size_t n : {64u, 200u, 1000u})
    for (unsigned bs : {512u, 4096u}) {
      const handler_outcome o = run_handler(format_gsm, frames(n), {.blocksize = bs});
      EXPECT_EQ(o.extension, "gsm");
      EXPECT_EQ(o.length, 33 * n) << n << " " << bs;
      EXPECT_EQ(o.end, END_STOP) << n << " " << bs;
    }
}

TEST(GsmHeader, RunOfFrames) {
  const bytes same_frame = [] {
    bytes one = truncated(frames(1), 33), g;
    for (int k = 0; k < 64; k++)
      g = g + one;
    return g;
  }();
  struct header_case {
    const char *what;
    bytes block;
    bool accepted;
  };
  const header_case cases[] = {
      {"64 frames", frames(64), true},
      {"63 frames", frames(63) + bytes(100, 0), false},
      {"the 40th frame without the signature", patched(frames(100), 39 * 33, {0xC5}), false},
      {"one frame repeated", same_frame, false},
      {"a run of D5 bytes", bytes(4000, 0xD5), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_gsm, c.block).end != END_REFUSED, c.accepted) << c.what;
  // The frames of the file being carved start blocks every 33 blocks.
  format_stats_t st = {0, 0, &format_gsm};
  carve_record_t current{};
  current.stats = &st;
  EXPECT_EQ(run_handler(format_gsm, frames(100), {.current = &current}).end, END_REFUSED);
  const handler_outcome o = run_handler(format_gsm, frames(2000), {.blocksize = 512});
  EXPECT_EQ(o.length, 33u * 2000u);
  EXPECT_EQ(o.end, END_STOP);
}

} // namespace
