// GIF handler: the colour-table test of the header, and the block walk that ends the candidate
// right after the trailer, whatever the block size and whatever ";" bytes the data holds.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// Data sub-blocks holding data, then the zero length that closes them.
bytes sub_blocks(const bytes &data, size_t per_block = 255) {
  bytes out;
  for (size_t i = 0; i < data.size(); i += per_block) {
    const size_t n = std::min(per_block, data.size() - i);
    out.push_back((uint8_t)n);
    out.insert(out.end(), data.begin() + (long)i, data.begin() + (long)(i + n));
  }
  out.push_back(0);
  return out;
}

// A GIF89a of 8x8 pixels with a 4-colour global table, a graphic control extension, an image with
// an 8-colour local table whose data are image_data, a comment and the trailer. Its data and
// comment are full of ";" (3B) bytes, which only the walk can tell from a trailer.
bytes small_gif(const bytes &image_data) {
  bytes gif = bytes_of("GIF89a") + bytes{8, 0, 8, 0, 0x81, 0, 0} + bytes(12, 0x3B);
  gif = gif + bytes{'!', 0xF9, 4, 0, 10, 0, 0, 0};           // graphic control extension
  gif = gif + bytes{',', 0, 0, 0, 0, 8, 0, 8, 0, 0x82} + bytes(24, 0x3B) + bytes{2} + sub_blocks(image_data, 100);
  gif = gif + bytes{'!', 0xFE} + sub_blocks(bytes_of(";;; a comment ;;;"));
  return gif + bytes{';'};
}

bytes semicolons(size_t n) { return bytes(n, 0x3B); }

TEST(GifSamples, ExactLengthAtEveryBlockSize) {
  struct sample_case {
    const char *what;
    bytes file;
  };
  const sample_case cases[] = {
      {"ImageMagick noise picture", load_sample("images/noise.gif")},
      {"ImageMagick three-frame animation", load_sample("images/anim.gif")},
      {"built, ';' everywhere in its data", small_gif(semicolons(700))},
  };
  for (const auto &c : cases)
    // Small block sizes put a boundary inside descriptors, tables and sub-block runs.
    for (unsigned bs : {2u, 3u, 7u, 64u, 512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_gif, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "gif") << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " bs " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " bs " << bs << " " << harness_end_name(o.end);
      }
}

TEST(GifWalk, TrailerInTheMiddleOfABlockEndsTheCandidateRightAfterIt) {
  const bytes gif = small_gif(semicolons(300));
  ASSERT_EQ(gif.size() % 512 > 10, true); // the trailer is not at a block end
  const handler_outcome o = run_handler(format_gif, gif + semicolons(2000), {.blocksize = 512});
  EXPECT_EQ(o.length, gif.size());
  EXPECT_EQ(o.end, END_STOP);
}

TEST(GifWalk, BrokenOrCutStructure) {
  const bytes gif = small_gif(semicolons(700));
  const size_t image = 13 + 12 + 8; // the image descriptor's ","
  ASSERT_EQ(gif[gif.size() - 22], '!');  // the comment extension
  ASSERT_GT(gif.size(), 600u);
  struct damage_case {
    const char *what;
    bytes file;
    int end;
  };
  const damage_case cases[] = {
      // A byte other than "!", "," or ";" where a block starts.
      {"image introducer damaged", patched(gif, image, {'x'}), END_ERROR},
      {"comment introducer damaged", patched(gif, gif.size() - 22, {0x00}), END_ERROR},
      // Cut at a block end: the walk waits for more.
      {"cut inside the image data", truncated(gif, 512), END_OUT_OF_DATA},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_gif, c.file, {.blocksize = 512, .fill_length = 0});
    EXPECT_EQ(o.extension, "gif") << c.what;
    EXPECT_EQ(o.end, c.end) << c.what << " " << harness_end_name(o.end);
  }
}

TEST(GifHeader, ByteAfterTheGlobalTableMustStartABlock) {
  const bytes gif = small_gif(semicolons(10));
  struct header_case {
    const char *what;
    bytes file;
    bool accepted;
  };
  const header_case cases[] = {
      {"as written", gif, true},
      {"GIF87a", patched(gif, 0, bytes_of("GIF87a")), true},
      // Without the table flag, the first block would start inside the table.
      {"table flag cleared", patched(gif, 10, {0x01}), false},
      // A larger table would end inside the graphic control extension.
      {"table size doubled", patched(gif, 10, {0x82}), false},
      {"random bytes after the signature", bytes_of("GIF89a") + bytes{0x37, 0xA1, 0x02, 0xC4, 0x99, 0x10, 0x7E} + bytes(64, 0x5C), false},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_gif, c.file, {.blocksize = 512});
    EXPECT_EQ(o.extension, c.accepted ? "gif" : "") << c.what;
  }
}

TEST(GifHeader, NoWalkBelowTwoByteBlocks) {
  // With one-byte blocks the walk is not installed: the candidate runs to the end of the data.
  const bytes gif = small_gif(semicolons(10));
  const handler_outcome o = run_handler(format_gif, gif, {.blocksize = 1, .fill_length = 0});
  EXPECT_EQ(o.extension, "gif");
  EXPECT_EQ(o.end, END_OUT_OF_DATA);
  EXPECT_EQ(o.length, gif.size());
}

} // namespace
