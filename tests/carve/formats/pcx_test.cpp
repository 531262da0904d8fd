// PCX handler: the header rules (one signature byte, so many of them), and the run-length walk
// over the pixels to the end, with the 256-colour palette where the picture has one.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// A version 5, 8-bit, one-plane header of w x h pixels (bytes per line rounded up to even).
bytes header(uint16_t w, uint16_t h, uint8_t planes = 1, uint8_t encoding = 1) {
  bytes b = bytes{0x0A, 5, encoding, 8} + le16(0) + le16(0) + le16((uint16_t)(w - 1)) + le16((uint16_t)(h - 1)) +
            le16(72) + le16(72) + bytes(48, 0) + bytes{0, planes} + le16((uint16_t)((w + 1) / 2 * 2)) + le16(1) +
            le16(0) + le16(0);
  b.resize(128, 0);
  return b;
}

// Pixels of a picture with lines of line bytes: runs of 63 (C0 | 63, value) and single bytes.
bytes rle(size_t total) {
  bytes out;
  size_t done = 0;
  while (done < total) {
    if (total - done >= 63) {
      out = out + bytes{0xFF, 0x0C}; // the value 0C, the palette marker, inside a run
      done += 63;
    } else {
      out.push_back(0x21);
      done++;
    }
  }
  return out;
}

TEST(PcxWalk, ExactLength) {
  const bytes with_palette = header(40, 30) + rle(40 * 30) + bytes{0x0C} + bytes(768, 0x40);
  const bytes three_planes = header(40, 30, 3) + rle(3 * 40 * 30);
  struct file_case {
    const char *what;
    bytes file;
  };
  const file_case cases[] = {
      {"ImageMagick 24-bit picture", load_sample("images/picture.pcx")},
      {"ImageMagick 256-colour picture", load_sample("images/palette.pcx")},
      {"built, with palette", with_palette},
      {"built, three planes", three_planes},
      {"not encoded", header(40, 30, 1, 0) + bytes(40 * 30, 0xC5) + bytes{0x0C} + bytes(768, 0x40)},
  };
  for (const auto &c : cases)
    for (unsigned bs : {1u, 7u, 512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_pcx, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "pcx") << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " bs " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " bs " << bs << " " << harness_end_name(o.end);
      }
}

TEST(PcxWalk, MissingPaletteOrCutPixels) {
  const bytes pixels = header(40, 30) + rle(40 * 30);
  const handler_outcome no_palette = run_handler(format_pcx, pixels, {.blocksize = 512});
  EXPECT_EQ(no_palette.length, pixels.size());
  EXPECT_EQ(no_palette.end, END_STOP);
  const handler_outcome cut = run_handler(format_pcx, truncated(pixels, 100), {.blocksize = 100, .fill_length = 0});
  EXPECT_EQ(cut.end, END_OUT_OF_DATA);
}

TEST(PcxHeader, RulesBeyondTheFirstByte) {
  const bytes file = header(40, 30) + rle(40 * 30);
  struct header_case {
    const char *what;
    bytes file;
    bool accepted;
  };
  const header_case cases[] = {
      {"as built", file, true},
      {"version 1", patched(file, 1, {1}), false},
      {"version 6", patched(file, 1, {6}), false},
      {"encoding 2", patched(file, 2, {2}), false},
      {"3 bits", patched(file, 3, {3}), false},
      {"xmax below xmin", patched(file, 4, le16(50)), false},
      {"reserved byte set", patched(file, 64, {1}), false},
      {"five planes", patched(file, 65, {5}), false},
      {"odd bytes per line", patched(file, 66, le16(41)), false},
      {"bytes per line too few", patched(file, 66, le16(38)), false},
      {"palette type 3", patched(file, 68, le16(3)), false},
      {"filler not zero", patched(file, 100, {0x20}), false},
      {"text after a line feed", bytes_of("\nThe quick brown fox jumps over the lazy dog. ") + bytes(200, ' '), false},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_pcx, c.file);
    EXPECT_EQ(o.extension, c.accepted ? "pcx" : "") << c.what;
  }
}

} // namespace
