// AMR handler: the frame walk that ends the file before the first byte that is not a frame header,
// and the refusal of a magic not followed by frames.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// Header bytes: frame type << 3 with the quality bit (0x04); 12.2 kbit/s is type 7 (32 bytes with
// its header), comfort noise type 8 (6 bytes), no data type 15 (1 byte).
constexpr uint8_t mode_122 = 7 << 3 | 0x04;
constexpr uint8_t comfort_noise = 8 << 3 | 0x04;
constexpr uint8_t no_data = 15 << 3 | 0x04;

bytes frame(uint8_t header, size_t size) {
  bytes f(size, 0x55);
  f[0] = header;
  return f;
}

// The magic and count frames: mostly 12.2 kbit/s, with comfort noise and no-data frames among them.
bytes amr_file(int count) {
  bytes b = bytes_of("#!AMR\n");
  for (int i = 0; i < count; i++) {
    if (i % 7 == 5)
      b = b + frame(comfort_noise, 6);
    else if (i % 11 == 10)
      b = b + frame(no_data, 1);
    else
      b = b + frame(mode_122, 32);
  }
  return b;
}

TEST(AmrWalk, EndsAfterTheLastFrame) {
  const bytes amr = amr_file(100);
  // At 16 bytes a block most frames cross a block boundary.
  for (unsigned bs : {16u, 512u, 4096u})
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_amr, amr, {.blocksize = bs, .fill = fill});
      EXPECT_EQ(o.extension, "amr");
      EXPECT_EQ(o.length, amr.size()) << bs << " fill " << fill;
      EXPECT_EQ(o.end, END_STOP) << bs;
    }
}

TEST(AmrWalk, ByteThatIsNotAFrameHeaderEndsTheFile) {
  const bytes amr = amr_file(20);
  struct case_t {
    const char *what;
    uint8_t byte;
  };
  const case_t cases[] = {
      {"pad bit 7 set", 0x80 | mode_122}, {"low pad bits set", mode_122 | 0x01},
      {"quality bit clear", 7 << 3},      {"unused frame type 12", 12 << 3 | 0x04},
  };
  for (const case_t &c : cases) {
    const handler_outcome o = run_handler(format_amr, amr + bytes{c.byte} + bytes(64, 0x55));
    EXPECT_EQ(o.length, amr.size()) << c.what;
    EXPECT_EQ(o.end, END_STOP) << c.what;
  }
}

TEST(AmrWalk, TruncatedFileRunsOutOfData) {
  const bytes amr = amr_file(100);
  // Cut at a block boundary, inside a frame: the walk still waits for that frame's end.
  EXPECT_EQ(run_handler(format_amr, truncated(amr, 2048), {.fill_length = 0}).end, END_OUT_OF_DATA);
}

TEST(AmrHeader, RefusesMagicWithoutTwoFrames) {
  EXPECT_EQ(run_handler(format_amr, bytes_of("#!AMR\n") + bytes(64, 0)).end, END_REFUSED);
  EXPECT_EQ(run_handler(format_amr, bytes_of("#!AMR\n") + frame(mode_122, 32) + bytes{0xFF}).end, END_REFUSED);
  EXPECT_EQ(run_handler(format_amr, bytes_of("#!AMR\n") + bytes{0x7C | 0x80}).end, END_REFUSED);
}

} // namespace
