// Princeton Instruments images: the length from width, height, frames and pixel type; the XML
// footer of version 3 files; the fields that refuse a block.
#include <gtest/gtest.h>

#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

bytes spe(uint16_t width, uint16_t height, uint32_t frames, uint16_t type, float version = 2.5f,
          uint64_t footer = 0) {
  bytes h(4100, 0);
  write_le16(h.data(), 42, width);
  write_le16(h.data(), 108, type);
  write_le16(h.data(), 656, height);
  write_le64(h.data(), 678, footer);
  write_le32(h.data(), 1446, frames);
  uint32_t bits = 0;
  std::memcpy(&bits, &version, sizeof(bits));
  write_le32(h.data(), 1992, bits);
  write_le32(h.data(), 2996, 0x01234567);
  return h;
}

TEST(SpeHeader, LengthFromTheFrames) {
  struct length_case {
    const char *what;
    uint16_t width, height;
    uint32_t frames;
    uint16_t type;
    uint64_t length;
  };
  const length_case cases[] = {
      {"float", 10, 20, 3, 0, 4100 + 10 * 20 * 3 * 4},  {"signed 32-bit", 7, 5, 1, 1, 4100 + 7 * 5 * 4},
      {"signed 16-bit", 33, 3, 2, 2, 4100 + 33 * 3 * 2 * 2}, {"unsigned 16-bit", 64, 64, 1, 3, 4100 + 64 * 64 * 2},
      {"double", 3, 3, 3, 5, 4100 + 27 * 8},            {"unsigned 8-bit", 101, 1, 1, 6, 4100 + 101},
      {"unsigned 32-bit", 2, 2, 2, 8, 4100 + 8 * 4},
  };
  for (const auto &c : cases) {
    bytes file = spe(c.width, c.height, c.frames, c.type);
    file.resize(c.length, 0x12);
    for (unsigned bs : {512u, 4096u}) {
      const handler_outcome o = run_handler(format_spe, file, {.blocksize = bs, .fill = FILL_RANDOM});
      EXPECT_EQ(o.extension, "spe") << c.what;
      EXPECT_EQ(o.length, c.length) << c.what << " " << bs;
      EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs;
    }
  }
}

TEST(SpeHeader, FooterEndsWithItsRootElement) {
  // 16 x 16 unsigned 16-bit pixels end at 4612; the footer starts 100 bytes later.
  bytes file = spe(16, 16, 1, 3, 3.0f, 4712);
  file.resize(4712, 0x12);
  const bytes xml = bytes_of("<?xml version=\"1.0\" encoding=\"utf-8\"?><SpeFormat version=\"3.0\">"
                             "<DataFormat/></SpeFormat>");
  const bytes whole = file + xml;
  // 20 splits the closing tag between two blocks.
  for (unsigned bs : {20u, 512u, 4096u})
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_spe, whole, {.blocksize = bs, .fill = fill});
      EXPECT_EQ(o.extension, "spe");
      EXPECT_EQ(o.min_size, 4712u);
      EXPECT_EQ(o.length, whole.size()) << bs << " fill " << fill;
      EXPECT_EQ(o.end, END_STOP) << bs << " " << harness_end_name(o.end);
    }
  // The tag in the frames does not count; a footer without it runs on.
  bytes tag_in_frames = whole;
  std::copy_n("</SpeFormat>", 12, tag_in_frames.begin() + 4200);
  EXPECT_EQ(run_handler(format_spe, tag_in_frames).length, whole.size());
  const handler_outcome open = run_handler(format_spe, truncated(whole, whole.size() - 3), {.fill_length = 3000});
  EXPECT_EQ(open.end, END_OUT_OF_DATA);
  EXPECT_EQ(open.length, open.size);
  // A version 3 file without a footer offset ends with its frames.
  EXPECT_EQ(run_handler(format_spe, spe(16, 16, 1, 3, 3.0f, 0)).length, 4612u);
}

TEST(SpeHeader, FieldsRefuse) {
  struct refusal_case {
    const char *what;
    bytes file;
  };
  const refusal_case cases[] = {
      {"no width", spe(0, 10, 1, 3)},     {"no height", spe(10, 0, 1, 3)},
      {"no frames", spe(10, 10, 0, 3)},   {"pixel type 4", spe(10, 10, 1, 4)},
      {"pixel type 7", spe(10, 10, 1, 7)}, {"2^24 + 1 frames", spe(10, 10, (1u << 24) + 1, 3)},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_spe, c.file).end, END_REFUSED) << c.what;
}

} // namespace
