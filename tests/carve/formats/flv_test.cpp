// FLV handler: the header fields, and the tag walk that ends the file after the size field of its
// last tag.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// A tag: type, 24-bit data size, time stamp, stream ID 0, the data; then the size field after it.
bytes tag(uint8_t type, size_t data_size, bool size_after = true) {
  bytes t = {type, (uint8_t)(data_size >> 16), (uint8_t)(data_size >> 8), (uint8_t)data_size, 0, 0, 0, 0, 0, 0, 0};
  t = t + bytes(data_size, 0x3C);
  return size_after ? t + be32((uint32_t)(11 + data_size)) : t;
}

bytes flv_header(uint8_t flags = 0x05, uint32_t header_size = 9) {
  bytes h = bytes_of("FLV") + bytes{0x01, flags} + be32(header_size) + bytes(header_size - 9, 0);
  return h + be32(0);
}

TEST(FlvWalk, EndsAfterTheLastTagSize) {
  const bytes sample = load_sample("audio-video/clip.flv");
  const bytes built = flv_header() + tag(18, 300) + tag(9, 1000) + tag(8, 40) + tag(9, 2000);
  struct walk_case {
    const char *what;
    bytes file;
    uint64_t length;
  };
  const walk_case cases[] = {
      {"ffmpeg sample", sample, sample.size()},
      {"built", built, built.size()},
      {"a longer header", flv_header(0x01, 13) + tag(9, 700) + tag(9, 500), 17 + 715 + 515},
      {"filtered tag", flv_header() + tag(0x20 | 9, 700), 13 + 715},
      {"last tag without its size field", flv_header() + tag(9, 700) + tag(8, 80, false), 13 + 715 + 91},
      {"a size field that does not match", flv_header() + tag(9, 700) + tag(8, 80, false) + be32(90), 13 + 715 + 91},
      // Cut inside the second tag: the walk takes the tag's length as written; its size field is missing.
      {"cut inside a tag", truncated(built, 13 + 315 + 500), 13 + 315 + 1011},
  };
  for (const auto &c : cases)
    for (unsigned bs : {15u, 512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_flv, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "flv") << c.what;
        EXPECT_EQ(o.length, c.length) << c.what << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs << " " << harness_end_name(o.end);
      }
  // Blocks of 14 bytes cannot hold a size field and a tag header: no walk.
  EXPECT_EQ(run_handler(format_flv, built, {.blocksize = 14}).end, END_OUT_OF_DATA);
}

TEST(FlvHeader, FlagsAndHeaderSize) {
  const bytes body = tag(9, 100);
  struct header_case {
    const char *what;
    bytes file;
    bool accepted;
  };
  const header_case cases[] = {
      {"audio and video", flv_header(0x05) + body, true},
      {"video only", flv_header(0x01) + body, true},
      {"no stream flags", flv_header(0x00) + body, true},
      {"flag 0x02", flv_header(0x07) + body, false},
      {"flag 0x80", flv_header(0x85) + body, false},
      {"header size 8", patched(flv_header() + body, 8, {0x08}), false},
      {"no zero size field before the first tag", patched(flv_header() + body, 9, {0x00, 0x00, 0x00, 0x05}), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_flv, c.file).end != END_REFUSED, c.accepted) << c.what;
}

} // namespace
