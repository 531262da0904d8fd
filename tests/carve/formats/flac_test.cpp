// FLAC handler: the STREAMINFO checks of the header, the smallest size, and the frame walk that
// ends the file after the frame completing the total sample count (or leaves the candidate to run
// on when the count is unknown or the frames break).
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// Offsets in a FLAC file of the STREAMINFO fields.
constexpr size_t block_length_at = 5;   // 24-bit length of the first metadata block
constexpr size_t min_block_at = 8;      // 16-bit minimum block size
constexpr size_t max_block_at = 10;     // 16-bit maximum block size
constexpr size_t min_frame_at = 12;     // 24-bit minimum frame size
constexpr size_t rate_at = 18;          // 20-bit sample rate, 3-bit channels, 5-bit depth, ...
constexpr size_t total_samples_at = 21; // low nibble, then 32 bits

// v with the byte at offset inverted.
bytes flipped(bytes v, size_t offset) {
  v[offset] ^= 0xFF;
  return v;
}

bytes with_total_samples(bytes flac, uint64_t total) {
  flac[total_samples_at] = (uint8_t)((flac[total_samples_at] & 0xF0) | ((total >> 32) & 0x0F));
  for (int i = 0; i < 4; i++)
    flac[total_samples_at + 1 + i] = (uint8_t)(total >> (24 - 8 * i));
  return flac;
}

TEST(FlacWalk, EndsAfterTheLastFrame) {
  // tone.flac: one 1152-sample frame size and a short last frame, a 1000-byte padding block.
  // noise.flac: 1024-sample stereo frames of 1.1-1.6 KiB, a seek table and 2000 bytes of padding.
  for (const char *path : {"audio-video/tone.flac", "audio-video/noise.flac"}) {
    const bytes flac = load_sample(path);
    // 16-byte blocks put frame headers across block boundaries.
    for (unsigned bs : {16u, 512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_flac, flac, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "flac") << path;
        EXPECT_EQ(o.length, flac.size()) << path << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << path << " " << bs << " " << harness_end_name(o.end);
        EXPECT_EQ(o.min_size, 34u + 4u) << path;
      }
  }
}

TEST(FlacWalk, LastFrameDecodedPastAChanceZeroOfItsCrc) {
  // One 1680-sample frame from 86 to 3041; the CRC-16 over its bytes is also zero at 2929. The
  // frame start is still in the window at 2929 with 4096-byte blocks (and larger): decoding the
  // subframes places the end at 3041.
  const bytes flac = load_sample("audio-video/chance-zero.flac");
  ASSERT_EQ(flac.size(), 3041u);
  for (unsigned bs : {4096u, 8192u})
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_flac, flac, {.blocksize = bs, .fill = fill});
      EXPECT_EQ(o.length, flac.size()) << bs << " fill " << fill;
      EXPECT_EQ(o.end, END_STOP) << bs;
    }
}

TEST(FlacWalk, RunsOnWhenTheEndIsNotKnown) {
  const bytes flac = load_sample("audio-video/noise.flac");
  // The first frame starts after the metadata: 4 + (4 + 34) + (4 + 18) + (4 + 40) + (4 + 2000).
  const size_t first_frame = 2112;
  ASSERT_EQ(flac[first_frame], 0xFF);
  ASSERT_EQ(flac[first_frame + 1], 0xF8);
  struct plain_case {
    const char *what;
    bytes file;
  };
  const plain_case cases[] = {
      {"total sample count unknown", with_total_samples(flac, 0)},
      {"cut inside the third frame", truncated(flac, first_frame + 3500)},
      {"a byte of the second frame damaged", flipped(flac, first_frame + 2000)},
      {"the first frame header's CRC-8 damaged", flipped(flac, first_frame + 5)},
      {"a count that ends inside the third frame", with_total_samples(flac, 3000)},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u}) {
      const handler_outcome o = run_handler(format_flac, c.file, {.blocksize = bs});
      EXPECT_EQ(o.extension, "flac") << c.what;
      EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what << " " << bs << " " << harness_end_name(o.end);
      EXPECT_EQ(o.length, o.size) << c.what << " " << bs;
    }
}

TEST(FlacWalk, NoWalkWhenABlockCannotHoldAFrameHeader) {
  const bytes flac = load_sample("audio-video/tone.flac");
  const handler_outcome o = run_handler(format_flac, flac, {.blocksize = 8});
  EXPECT_EQ(o.extension, "flac");
  EXPECT_EQ(o.end, END_OUT_OF_DATA);
}

TEST(FlacHeader, StreaminfoFields) {
  const bytes flac = load_sample("audio-video/tone.flac");
  struct field_case {
    const char *what;
    bytes file;
    bool accepted;
  };
  const field_case cases[] = {
      {"the sample", flac, true},
      {"last-block flag on STREAMINFO", patched(flac, 4, {0x80}), true},
      {"first block 33 bytes", patched(flac, block_length_at, {0x00, 0x00, 0x21}), false},
      {"first block 34 + 2^16 bytes", patched(flac, block_length_at, {0x01, 0x00, 0x22}), false},
      {"minimum block size 15", patched(flac, min_block_at, {0x00, 0x0F}), false},
      {"minimum block size 16", patched(flac, min_block_at, {0x00, 0x10}), true},
      {"maximum block size below the minimum", patched(flac, max_block_at, {0x04, 0x7F}), false},
      {"minimum frame size above the maximum", patched(flac, min_frame_at, {0x7F, 0xFF, 0xFF}), false},
      {"minimum frame size unknown", patched(flac, min_frame_at, {0x00, 0x00, 0x00}), true},
      {"sample rate 0", patched(flac, rate_at, {0x00, 0x00, 0x00}), false},
      {"sample rate 655360", patched(flac, rate_at, {0xA0, 0x00, 0x00}), false},
      {"3 bits per sample", patched(flac, rate_at + 2, {0x04, 0x20}), false},
      {"4 bits per sample", patched(flac, rate_at + 2, {0x04, 0x30}), true},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_flac, c.file);
    EXPECT_EQ(o.end != END_REFUSED, c.accepted) << c.what;
  }
}

TEST(FlacHeader, RandomBytesAfterTheSignature) {
  bytes block = bytes_of(std::string("fLaC\0", 5));
  uint32_t x = 12345;
  for (int i = 0; i < 600; i++) {
    x = x * 1103515245u + 12345u;
    block.push_back((uint8_t)(x >> 16));
  }
  EXPECT_EQ(run_handler(format_flac, block).end, END_REFUSED);
}

} // namespace
