// The frame streams: raw DV (frames of DIF sequences) and Dahua video (DHAV frames). Both walks
// step from frame to frame and end the file where no frame follows; their frames do not start
// files of their own while the stream is carved.
#include <gtest/gtest.h>

#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// ffmpeg's two NTSC frames of 120000 bytes.
bytes dv_sample() { return load_sample("pictures/black.dv.xz"); }

TEST(DvWalk, EndsAfterTheLastFrame) {
  const bytes dv = dv_sample();
  ASSERT_EQ(dv.size(), 240000u);
  for (unsigned bs : {512u, 4096u})
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_dv, dv, {.blocksize = bs, .fill = fill});
      EXPECT_EQ(o.extension, "dv");
      EXPECT_EQ(o.length, dv.size()) << bs << " fill " << fill;
      EXPECT_EQ(o.end, END_STOP) << bs << " " << harness_end_name(o.end);
    }
}

TEST(DvWalk, FramesAlignedToBlocksDoNotEndTheStream) {
  // Eight frames: the next frame falls on a 512-byte block at 960000, which the header search
  // meets while the stream is being carved.
  bytes dv;
  for (int i = 0; i < 4; i++)
    dv = dv + dv_sample();
  const handler_outcome o = run_handler(format_dv, dv, {.blocksize = 512});
  EXPECT_EQ(o.length, dv.size());
  EXPECT_EQ(o.end, END_STOP);
}

TEST(DvHeader, FramesInsideAviAndQuickTimeFilesStartNothing) {
  for (const format_descriptor_t *container : {&format_riff, &format_mov, &format_dv}) {
    format_stats_t stats{};
    stats.format = container;
    carve_record_t current{};
    reset_carve_record(&current);
    current.stats = &stats;
    current.blocksize = 512;
    EXPECT_EQ(run_handler(format_dv, dv_sample(), {.current = &current}).end, END_REFUSED) << container->extension;
  }
}

TEST(DvWalk, TruncatedFrameRunsOutOfData) {
  EXPECT_EQ(run_handler(format_dv, truncated(dv_sample(), 200000), {.fill_length = 0}).end, END_OUT_OF_DATA);
}

TEST(DvHeader, RefusesBlocksThatAreNotADifFrameStart) {
  struct refusal {
    const char *what;
    size_t offset;
    bytes value;
  };
  const refusal cases[] = {
      {"reserved bits of the DSF byte clear", 3, {0x1F}},
      {"reserved bits of the application id clear", 4, {0x01}},
      {"reserved bits of the audio application id clear", 5, {0x01}},
      {"no subcode block after the header", 80, {0x9F}},
      {"second subcode block numbered 2", 162, {2}},
      {"no video auxiliary block", 240, {0x76}},
  };
  const bytes dv = dv_sample();
  for (const refusal &c : cases)
    EXPECT_EQ(run_handler(format_dv, patched(dv, c.offset, c.value)).end, END_REFUSED) << c.what;
}

// A Dahua frame: the 24-byte header, payload, and the "dhav" trailer with the frame length.
bytes dhav_frame(uint8_t type, uint32_t number, size_t payload, uint32_t time) {
  const uint32_t length = (uint32_t)(24 + payload + 8);
  bytes f(length, 0x42);
  f[0] = 'D';
  f[1] = 'H';
  f[2] = 'A';
  f[3] = 'V';
  f[4] = type;
  f[5] = 0;
  f[6] = 0;
  f[7] = 0;
  write_le32(f.data(), 8, number);
  write_le32(f.data(), 12, length);
  write_le32(f.data(), 16, time);
  write_le16(f.data(), 20, 0);
  f[22] = 0;
  f[23] = 0;
  f[length - 8] = 'd';
  f[length - 7] = 'h';
  f[length - 6] = 'a';
  f[length - 5] = 'v';
  write_le32(f.data(), length - 4, length);
  return f;
}

// 2023-05-17 08:09:10 in the frame's bit fields.
constexpr uint32_t dhav_time = 10 | 9 << 6 | 8 << 12 | 17 << 17 | 5 << 22 | 23 << 26;

bytes dhav_stream() {
  bytes b;
  for (uint32_t i = 0; i < 40; i++)
    b = b + dhav_frame(i % 10 == 0 ? 0xFD : (i % 2 ? 0xF0 : 0xFC), i, 300 + 37 * i, dhav_time);
  return b;
}

TEST(DadWalk, EndsAfterTheLastFrame) {
  const bytes dav = dhav_stream();
  // At 16 bytes a block the frame heads fall across block boundaries.
  for (unsigned bs : {16u, 512u, 4096u})
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_dad, dav, {.blocksize = bs, .fill = fill});
      EXPECT_EQ(o.extension, "dav");
      EXPECT_EQ(o.length, dav.size()) << bs << " fill " << fill;
      EXPECT_EQ(o.end, END_STOP) << bs << " " << harness_end_name(o.end);
      EXPECT_EQ(o.mtime, local_time_of(2023, 5, 17, 8, 9, 10));
    }
}

TEST(DadWalk, TruncatedStreamRunsOutOfData) {
  EXPECT_EQ(run_handler(format_dad, truncated(dhav_stream(), 9000), {.fill_length = 0}).end, END_OUT_OF_DATA);
}

TEST(DadHeader, RefusesADamagedFirstFrame) {
  struct refusal {
    const char *what;
    size_t offset;
    bytes value;
  };
  const bytes dav = dhav_stream();
  const refusal cases[] = {
      {"frame type 0x42", 4, {0x42}},
      {"frame shorter than head and trailer", 12, {20, 0, 0, 0}},
      {"frame length not matching its trailer", 12, {0x40, 0x01, 0, 0}},
      {"month 13 in the time", 19, {0x5F}},
      {"day 0 in the time", 18, {0x40}},
      {"trailer text damaged", 24 + 300, {'D'}},
  };
  for (const refusal &c : cases)
    EXPECT_EQ(run_handler(format_dad, patched(dav, c.offset, c.value)).end, END_REFUSED) << c.what;
}

} // namespace
