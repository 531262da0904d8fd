// Famicom Disk System images: length 16 + sides x 65500 from the header, and the header rules.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// A header and `sides` sides, each opening with its disk info block.
bytes fds_image(uint8_t sides) {
  bytes image = bytes{'F', 'D', 'S', 0x1A, sides} + bytes(11, 0);
  for (unsigned s = 0; s < sides; s++) {
    bytes side = bytes{0x01} + bytes_of("*NINTENDO-HVC*");
    side.resize(65500, (uint8_t)(0x40 + s));
    image = image + side;
  }
  return image;
}

TEST(FdsImage, LengthFromTheSideCount) {
  for (uint8_t sides : {1, 2, 4}) {
    const bytes image = fds_image(sides);
    for (unsigned bs : {512u, 4096u}) {
      const handler_outcome o = run_handler(format_fds, image, {.blocksize = bs, .fill = FILL_RANDOM});
      EXPECT_EQ(o.extension, "fds");
      EXPECT_EQ(o.length, 16u + 65500u * sides) << (int)sides << " " << bs;
      EXPECT_EQ(o.end, END_STOP);
    }
  }
  // Cut short: the header still gives the whole length.
  EXPECT_EQ(run_handler(format_fds, truncated(fds_image(2), 70000), {.fill_length = 0}).length, 16u + 2 * 65500u);
}

TEST(FdsImage, RefusesDamagedHeaders) {
  const bytes image = fds_image(1);
  struct damage_case {
    const char *what;
    bytes file;
  };
  const damage_case cases[] = {
      {"no sides", patched(image, 4, {0})},
      {"17 sides", patched(image, 4, {17})},
      {"padding byte not zero", patched(image, 9, {1})},
      {"last padding byte not zero", patched(image, 15, {0xFF})},
      {"disk info block code", patched(image, 16, {0x02})},
      {"disk name", patched(image, 18, bytes_of("n"))},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_fds, c.file).end, END_REFUSED) << c.what;
}

} // namespace
