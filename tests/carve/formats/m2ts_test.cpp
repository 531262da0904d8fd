// Blu-ray transport stream handler: the packets the header check wants in a row, the packet walk to
// the end of the stream, and the program map repeated inside the stream being carved.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// n packets of packet_size bytes (192: 4-byte time stamp first), "HDMV" at 215 (or "TSHV" at 395).
bytes stream(size_t n, size_t packet_size = 192, const char *tag = "HDMV", size_t tag_at = 215) {
  const size_t sync = packet_size == 192 ? 4 : 0;
  bytes s(n * packet_size, 0x77);
  for (size_t k = 0; k < n; k++) {
    s[k * packet_size + sync] = 0x47;
    s[k * packet_size + sync + 3] = 0x10; // payload only
  }
  for (size_t i = 0; i < 4; i++)
    s[tag_at + i] = (uint8_t)tag[i];
  return s;
}

TEST(M2tsWalk, EndsAfterTheLastPacket) {
  const bytes sample = load_sample("audio-video/clip.m2ts");
  struct walk_case {
    const char *what;
    bytes file;
    uint64_t length;
  };
  const walk_case cases[] = {
      {"ffmpeg sample", sample, sample.size()},
      {"HDPR", stream(40, 192, "HDPR"), 40 * 192},
      {"SDVS", stream(40, 192, "SDVS"), 40 * 192},
      {"TSHV with 188-byte packets", stream(40, 188, "TSHV", 395), 40 * 188},
      {"TSHV with 192-byte packets", stream(40, 192, "TSHV", 395), 40 * 192},
      // Cut inside the seventeenth packet: its header is there, the walk counts it whole.
      {"cut inside a packet", truncated(sample, 16 * 192 + 100), 17 * 192},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_m2ts, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "m2ts") << c.what;
        // Random fill continues the walk when its bytes look like a packet header: 1 in 340.
        EXPECT_EQ(o.length, c.length) << c.what << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs << " " << harness_end_name(o.end);
      }
}

TEST(M2tsHeader, PacketsInARow) {
  struct header_case {
    const char *what;
    bytes block;
    bool accepted;
  };
  const header_case cases[] = {
      {"sixteen packets", stream(16), true},
      {"fifteen packets", stream(15) + bytes(4000, 0), false},
      {"the tenth sync byte damaged", patched(stream(40), 9 * 192 + 4, {0x46}), false},
      {"a packet with the reserved adaptation field control", patched(stream(40), 3 * 192 + 7, {0x00}), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_m2ts, c.block).end != END_REFUSED, c.accepted) << c.what;
}

TEST(M2tsHeader, ProgramMapInsideTheStreamBeingCarved) {
  // 8 packets make 3 blocks of 512: the program map at 215 of every 24th packet starts a block.
  bytes s = stream(96);
  for (size_t k = 8; k < 96; k += 8)
    for (size_t i = 0; i < 4; i++)
      s[k * 192 + 215 + i] = (uint8_t) "HDMV"[i];
  const handler_outcome o = run_handler(format_m2ts, s, {.blocksize = 512});
  EXPECT_EQ(o.length, s.size());
  EXPECT_EQ(o.end, END_STOP);
}

} // namespace
