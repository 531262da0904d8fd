// ISO 9660 handler: the length from the primary volume descriptor when both byte orders agree.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// Sector 16 of 2048 bytes, where the primary volume descriptor starts. The patches below add field
// offsets to it.
constexpr size_t pvd = 32768;


TEST(IsoSample, GenisoimageImageHasItsExactLength) {
  const bytes iso = load_sample("images/tiny.iso.xz");
  // 33280 is the descriptor's start plus 512 bytes. A sample that failed to load would stop the
  // test here.
  ASSERT_GT(iso.size(), 33280u);
  for (unsigned bs : {512u, 2048u}) {
    const handler_outcome o = run_handler(format_iso, iso, {.blocksize = bs, .fill = FILL_RANDOM});
    EXPECT_EQ(o.extension, "iso");
    EXPECT_EQ(o.length, iso.size()) << bs;
    EXPECT_EQ(o.end, END_STOP) << bs;
  }
}

TEST(IsoHeader, VolumeSizeInBothByteOrders) {
  const bytes iso = load_sample("images/tiny.iso.xz");
  // The sector count is stored twice, little-endian at 80 and big-endian at 84; the block size
  // likewise at 128 and 130. A case that changes a value consistently must patch both copies.
  const uint32_t sectors = read_le32(iso.data(), pvd + 80);
  struct header_case {
    const char *what;
    bytes file;
    const char *extension;
    uint64_t expected_size; // 0: none
  };
  // Block size 512 is 00 02 followed by 02 00, and the length shrinks to sectors * 512. Sixteen
  // sectors of 2048 bytes make 32768, which is under the 33280 minimum.
  const header_case cases[] = {
      {"as made", iso, "iso", iso.size()},
      {"block size 512 in both orders", patched(iso, pvd + 128, {0x00, 0x02, 0x02, 0x00}), "iso", sectors * 512ull},
      // Copies that disagree give no length.
      {"big-endian sector count differs", patched(iso, pvd + 84, be32(sectors + 1)), "iso", 0},
      {"big-endian block size differs", patched(iso, pvd + 130, {0x04, 0x00}), "iso", 0},
      {"length below 33280", patched(patched(iso, pvd + 80, le32(16)), pvd + 84, be32(16)), "", 0},
      {"descriptor version 2", patched(iso, pvd + 6, {2}), "", 0},
  };
  for (const auto &c : cases) {
    // With no fill after the image, a candidate of unknown length ends exactly at the file's size.
    const handler_outcome o = run_handler(format_iso, c.file, {.blocksize = 2048, .fill_length = 0});
    EXPECT_EQ(o.extension, c.extension) << c.what;
    if (c.expected_size != 0) {
      EXPECT_EQ(o.length, c.expected_size) << c.what;
      EXPECT_EQ(o.end, END_STOP) << c.what;
    } else if (o.extension == "iso") {
      EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what;
      EXPECT_EQ(o.length, c.file.size()) << c.what;
    }
  }
}

} // namespace
