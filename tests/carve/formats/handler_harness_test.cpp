// The harness itself, on a picture whose length and end are known: both block sizes, a following
// header, a size limit, and the same picture through the whole pass.
#include <gtest/gtest.h>

#include "carve/formats/file_jpg.h"
#include "carve/formats/format_list.h"
#include "handler_harness.h"
#include "jpeg_builder.h"

namespace {

bytes picture(size_t scan_bytes) {
  return soi() + app0_jfif() + dqt() + frame(0xC0, 64, 64) + dht() + sos() + bytes(scan_bytes, 0x55) + eoi();
}

TEST(HandlerHarness, FollowsTheDataCheckAtBothBlockSizes) {
  const bytes pic = picture(9000);
  for (unsigned bs : {512u, 4096u}) {
    const handler_outcome o = run_handler(format_jpg, pic, {.blocksize = bs});
    EXPECT_EQ(o.extension, "jpg") << bs;
    EXPECT_EQ(o.format, "jpg") << bs;
    EXPECT_EQ(o.length, pic.size()) << bs;
    EXPECT_EQ(o.end, END_STOP) << harness_end_name(o.end);
    EXPECT_EQ(o.size, (pic.size() + bs - 1) / bs * bs) << bs;
  }
}

TEST(HandlerHarness, ReportsRefusalsHeadersAndOutOfData) {
  EXPECT_EQ(run_handler(format_jpg, bytes_of("not a picture")).end, END_REFUSED);
  // No end marker: a second picture at block 20 ends the first.
  bytes two = picture(20 * 512);
  two.resize(two.size() - 2);
  two.resize(20 * 512, 0x55);
  two = two + picture(100);
  const handler_outcome o = run_handler(format_jpg, two, {.fill_length = 0});
  EXPECT_EQ(o.end, END_NEXT_HEADER) << harness_end_name(o.end);
  EXPECT_EQ(o.next_header, 20u * 512);
  EXPECT_EQ(o.size, 20u * 512);
  // The same without the later search runs out of data.
  EXPECT_EQ(run_handler(format_jpg, truncated(two, 20 * 512), {.fill_length = 0, .search_headers = false}).end,
            END_OUT_OF_DATA);
}

TEST(HandlerHarness, WholePassFindsTheSameCandidate) {
  const bytes pic = picture(3000);
  std::vector<uint8_t> image(64 * 1024, 0);
  std::copy(pic.begin(), pic.end(), image.begin() + 8192);
  const auto found = carve_image_bytes(image, 4096, {&format_jpg});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].start, 8192u);
  EXPECT_EQ(found[0].length, pic.size());
  EXPECT_EQ(found[0].name, "0000016.jpg");
}

} // namespace
