// BMP handler: the header rules (reserved words, DIB header size, file size against 64 and the
// pixel offset) and the exact length from the file size field.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// A 24-bit bitmap of width x height with a 40-byte info header, rows padded to 4 bytes.
bytes bitmap(uint32_t width, uint32_t height) {
  // Rounds the row up to a multiple of 4: a width of 5 needs 15 bytes and gets (15 + 3) / 4 * 4 =
  // 16.
  const uint32_t row = (width * 3 + 3) / 4 * 4;
  // Everything starts as 0x7F, so a header byte that is not written below would keep that value.
  // The pixels begin at 54, after the 14-byte file header and the 40-byte info header.
  bytes b(54 + row * height, 0x7F);
  b[0] = 'B';
  b[1] = 'M';
  write_le32(b.data(), 2, (uint32_t)b.size());
  write_le32(b.data(), 6, 0);
  write_le32(b.data(), 10, 54);
  write_le32(b.data(), 14, 40);
  write_le32(b.data(), 18, width);
  write_le32(b.data(), 22, height);
  write_le16(b.data(), 26, 1);
  write_le16(b.data(), 28, 24);
  // Clears the rest of the info header (compression, image size, resolution, colour counts), which
  // would otherwise hold the 0x7F fill.
  for (size_t i = 30; i < 54; i++)
    b[i] = 0;
  return b;
}

TEST(BmpSamples, ExactLengthWhateverFollows) {
  for (const char *path : {"pictures/rgb24.bmp", "pictures/rgba32.bmp"}) {
    const bytes sample = load_sample(path);
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_bmp, sample, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "bmp") << path;
        EXPECT_EQ(o.length, sample.size()) << path << " " << bs;
        EXPECT_EQ(o.end, END_STOP) << path << " " << harness_end_name(o.end);
      }
  }
}

TEST(BmpHeader, EveryDibHeaderVersionIsAccepted) {
  for (uint32_t dib : {12u, 40u, 52u, 56u, 64u, 108u, 124u}) {
    bytes b = bitmap(16, 16);
    write_le32(b.data(), 14, dib);
    // The pixel offset moves with the header size, up to 14 + 124 = 138. The file size field stays
    // at 822, so the expected length does not change.
    write_le32(b.data(), 10, 14 + dib);
    const handler_outcome o = run_handler(format_bmp, b);
    EXPECT_EQ(o.extension, "bmp") << dib;
    EXPECT_EQ(o.length, b.size()) << dib;
  }
}

TEST(BmpHeader, RefusesWhatBreaksAHeaderRule) {
  struct refusal {
    const char *what;
    size_t offset;
    bytes value;
  };
  const refusal cases[] = {
      {"file size 50, not above 64", 2, {50, 0, 0, 0}},
      {"file size 64", 2, {64, 0, 0, 0}},
      {"file size not above the pixel offset", 2, {54, 0, 0, 0}},
      {"pixel offset beyond the file", 10, {0x00, 0x10, 0, 0}},
      {"reserved word 1 set", 6, {1}},
      {"reserved word 2 set", 9, {0x80}},
      {"unknown DIB header size 41", 14, {41}},
      {"DIB header size 40 + 256", 15, {1}},
      {"DIB header size with its top byte set", 17, {0x01}},
  };
  const bytes good = bitmap(16, 16);
  // The unpatched bitmap must pass first, or the refusals below would prove nothing about the
  // patched field.
  ASSERT_EQ(run_handler(format_bmp, good).extension, "bmp");
  for (const refusal &c : cases)
    EXPECT_EQ(run_handler(format_bmp, patched(good, c.offset, c.value)).end, END_REFUSED) << c.what;
}

TEST(BmpHeader, RandomBytesAfterTheSignatureAreRefused) {
  uint32_t x = 12345;
  int accepted = 0;
  for (int n = 0; n < 2000; n++) {
    bytes b(64);
    for (uint8_t &v : b) {
      x = x * 1103515245 + 12345;
      // Takes bits 16 to 23 because the low bits of such a generator repeat after short periods.
      // The fixed seed gives the same 2000 headers on each run.
      v = (uint8_t)(x >> 16);
    }
    b[0] = 'B';
    b[1] = 'M';
    accepted += run_handler(format_bmp, b, {.fill_length = 512, .search_headers = false}).end != END_REFUSED;
  }
  EXPECT_EQ(accepted, 0);
}

TEST(BmpCarve, TruncatedBitmapRunsOutOfData) {
  const bytes b = bitmap(64, 64); // 12342 bytes
  const handler_outcome o = run_handler(format_bmp, truncated(b, 5000), {.fill_length = 0});
  EXPECT_EQ(o.end, END_OUT_OF_DATA);
  // The length is still the 12342 bytes of the size field, although 5000 bytes are there; the end
  // code is what tells that data is missing.
  EXPECT_EQ(o.length, b.size());
}

TEST(BmpCarve, WholePassAmongRandomBytesGivesTheExactFile) {
  // Random blocks, the ffmpeg bitmap at block 16, random blocks again.
  const bytes sample = load_sample("pictures/rgb24.bmp");
  bytes image(64 * 512);
  uint32_t x = 99;
  for (uint8_t &v : image) {
    x = x * 1103515245 + 12345;
    v = (uint8_t)(x >> 16);
  }
  // The copy does not check bounds: the sample has to fit in the 48 blocks from 8192 to the end of
  // the image.
  std::copy(sample.begin(), sample.end(), image.begin() + 16 * 512);
  const std::vector<carved_candidate> found = carve_image_bytes(image, 512, {&format_bmp});
  // Must be an ASSERT, since found[0] is read next.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].start, 16u * 512);
  EXPECT_EQ(found[0].length, sample.size());
  EXPECT_EQ(found[0].extension, "bmp");
}

} // namespace
