// Photoshop handler: the header rules of psd and psb, and the section walk to the end of the merged
// image data (raw or RLE).
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// Gives 26 bytes: signature, version and six reserved bytes make 12, the fields after them 14.
// Byte 5 is the version, 1 for psd and 2 for psb.
bytes header(bool large, unsigned channels, uint32_t height, uint32_t width, unsigned depth, unsigned mode = 3) {
  return bytes{'8', 'B', 'P', 'S', 0, (uint8_t)(large ? 2 : 1), 0, 0, 0, 0, 0, 0} + be16(channels) + be32(height) +
         be32(width) + be16(depth) + be16(mode);
}

// A document with sections of the given lengths and RLE image data whose rows are `row` bytes.
bytes rle_document(bool large, unsigned channels, uint32_t height, uint32_t resources, uint32_t row) {
  // An empty first section, then the resources. The layer section holds 12 bytes, but its length
  // field takes 8 bytes in a psb and 4 in a psd; the final 1 marks RLE.
  bytes d = header(large, channels, height, 16, 8) + be32(0) + be32(resources) + bytes(resources, 0x42);
  d = d + (large ? be64(12) : be32(12)) + bytes(12, 0) + be16(1);
  // One count per row of each channel, all stored before the first row, 4 bytes wide in a psb and
  // 2 in a psd. The rows are filler, since the walk needs only the sum of the counts.
  for (unsigned i = 0; i < channels * height; i++)
    d = d + (large ? be32(row) : be16(row));
  return d + bytes((size_t)channels * height * row, 0x81);
}

bytes raw_document(unsigned channels, uint32_t height, uint32_t width, unsigned depth) {
  // Rows are padded to whole bytes: 33 pixels at depth 1 take (33 + 7) / 8 = 5 bytes, and 9 pixels
  // at depth 16 take 18.
  const size_t row = ((size_t)width * depth + 7) / 8;
  return header(false, channels, height, width, depth) + be32(0) + be32(0) + be32(0) + be16(0) +
         bytes(channels * height * row, 0x77);
}

TEST(PsdSamples, WalkFindsTheEndOfTheImageData) {
  for (const char *path : {"raster/gradient.psd", "raster/raw.psd"}) {
    const bytes psd = load_sample(path);
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_psd, psd, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "psd") << path;
        EXPECT_EQ(o.length, psd.size()) << path << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << path << " " << harness_end_name(o.end);
      }
  }
}

TEST(PsdWalk, BuiltDocuments) {
  struct walk_case {
    const char *what;
    const format_descriptor_t *format;
    bytes file;
  };
  // The psb case has an odd resource length so that counts straddle blocks: they start at 26 + 4 +
  // 4 + 501 + 8 + 12 + 2 = 557, and the one at 1021 to 1024 crosses the boundary at 1024. The
  // 70000-byte section needs a length above 16 bits and makes the walk skip many blocks.
  const walk_case cases[] = {
      {"RLE, counts across block boundaries", &format_psd, rle_document(false, 3, 300, 1000, 5)},
      {"RLE, section lengths past 64 KiB", &format_psd, rle_document(false, 1, 10, 70000, 9)},
      {"psb: 64-bit layer length, 32-bit counts", &format_psb, rle_document(true, 4, 200, 501, 3)},
      {"raw 8-bit", &format_psd, raw_document(3, 20, 33, 8)},
      {"raw 1-bit rows padded to bytes", &format_psd, raw_document(1, 20, 33, 1)},
      {"raw 16-bit", &format_psd, raw_document(2, 7, 9, 16)},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u}) {
      const handler_outcome o = run_handler(*c.format, c.file, {.blocksize = bs, .fill = FILL_RANDOM});
      EXPECT_EQ(o.extension, c.format->extension) << c.what;
      EXPECT_EQ(o.length, c.file.size()) << c.what << " " << bs;
      EXPECT_EQ(o.end, END_STOP) << c.what << " " << harness_end_name(o.end);
    }
}

TEST(PsdWalk, CutInsideTheRowsStillEndsWhereTheCountsSay) {
  // The byte counts are all read before the rows: a document cut inside its rows keeps the length
  // its counts give, so the candidate takes the blocks where the rest should have been.
  const bytes whole = rle_document(false, 3, 300, 1000, 5);
  // The counts end at 1052 + 900 * 2 = 2852 and the whole document at 7352. The cut at 5352
  // therefore falls among the rows, after the last count.
  const handler_outcome o = run_handler(format_psd, truncated(whole, whole.size() - 2000), {.fill = FILL_RANDOM});
  EXPECT_EQ(o.length, whole.size());
  EXPECT_EQ(o.end, END_STOP);
}

TEST(PsdWalk, ZipImageDataKeepsNoExactLength) {
  bytes d = raw_document(3, 20, 33, 8);
  // The compression field sits at 38, after the 26-byte header and three empty sections of 4
  // length bytes each. Value 2 is neither raw nor RLE, so neither the dimensions nor row counts
  // give the size.
  write_be16(d.data(), 26 + 12, 2);
  const handler_outcome o = run_handler(format_psd, d, {.fill_length = 4096});
  EXPECT_EQ(o.extension, "psd");
  EXPECT_EQ(o.end, END_OUT_OF_DATA);
}

TEST(PsdHeader, FieldRules) {
  struct header_case {
    const char *what;
    bytes file;
    bool accepted;
  };
  // The limits are tested on both sides: 56 and 57 channels, heights 30000 and 30001. A height of
  // 300000 passes only because the version is psb. Offset 9 lies within the reserved bytes 6 to
  // 11.
  const header_case cases[] = {
      {"56 channels", header(false, 56, 10, 10, 8), true},
      {"57 channels", header(false, 57, 10, 10, 8), false},
      {"no channel", header(false, 0, 10, 10, 8), false},
      {"height 30000", header(false, 3, 30000, 10, 8), true},
      {"height 30001", header(false, 3, 30001, 10, 8), false},
      {"zero width", header(false, 3, 10, 0, 8), false},
      {"depth 1", header(false, 1, 10, 10, 1), true},
      {"depth 32", header(false, 3, 10, 10, 32), true},
      {"depth 12", header(false, 3, 10, 10, 12), false},
      {"depth 0", header(false, 3, 10, 10, 0), false},
      {"reserved byte set", patched(header(false, 3, 10, 10, 8), 9, {1}), false},
      {"psb height 300000", header(true, 3, 300000, 10, 8), true},
  };
  for (const auto &c : cases) {
    // The version byte picks the handler, so each header is judged by the rules of its own format.
    const format_descriptor_t &f = c.file[5] == 2 ? format_psb : format_psd;
    const handler_outcome o = run_handler(f, c.file + bytes(64, 0), {.fill_length = 512});
    // Only acceptance is compared: the zeros after the header are no real image data, so the way
    // an accepted candidate ends is left open.
    EXPECT_EQ(o.end != END_REFUSED, c.accepted) << c.what;
  }
}

} // namespace
