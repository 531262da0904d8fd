// PAR 2.0 handler: the packet walk to the end of volumes written by par2 and of built volumes (a
// packet header across a block boundary, a volume of another set right after), volumes cut short,
// and refused packet headers.
#include <gtest/gtest.h>

#include <cstring>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// A packet of the given total length (a multiple of 4, at least 64) of set id set.
bytes packet(uint64_t length, uint8_t set, const char *type = "Main") {
  bytes p = bytes{'P', 'A', 'R', '2', 0, 'P', 'K', 'T'} + le64(length) + bytes(16, 0xAB) + bytes(16, set);
  bytes t(16, 0);
  std::memcpy(t.data(), "PAR 2.0", 8);
  std::memcpy(t.data() + 8, type, std::strlen(type));
  p = p + t;
  p.resize(length, 0x5C);
  return p;
}

TEST(Par2Walk, ExactLength) {
  struct volume_case {
    const char *what;
    bytes file;
  };
  const volume_case cases[] = {
      {"index volume", load_sample("records/set.par2")},
      {"recovery volume", load_sample("records/set.vol.par2")},
      // The second packet's 64-byte header starts at 500.
      {"packet header across a block boundary", packet(500, 1) + packet(92, 1, "FileDesc") + packet(64, 1)},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_par2, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "par2") << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " bs " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what;
      }
}

TEST(Par2Walk, EndsAtAnotherSetOrACutPacket) {
  const bytes set1 = packet(1024, 1) + packet(1024, 1, "RecvSlic");
  struct end_case {
    const char *what;
    bytes file;
    uint64_t length;
  };
  const end_case cases[] = {
      {"another set follows", set1 + packet(1024, 2) + packet(1024, 2), 2048},
      {"cut inside the last packet", truncated(set1, 1500), 2048},
      {"second packet with a length not a multiple of 4", patched(set1, 1024 + 8, le64(1026)), 1024},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_par2, c.file);
    EXPECT_EQ(o.length, c.length) << c.what;
    EXPECT_EQ(o.end, END_STOP) << c.what;
  }
}

TEST(Par2Header, DamagedPacketHeadersAreRefused) {
  const bytes p = packet(128, 1) + packet(128, 1);
  struct refusal_case {
    const char *what;
    bytes file;
  };
  const refusal_case cases[] = {
      {"length below the header", patched(p, 8, le64(60))},
      {"length not a multiple of 4", patched(p, 8, le64(130))},
      {"type not of PAR 2.0", patched(p, 48, bytes{'P', 'A', 'R', ' ', '3'})},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_par2, c.file).end, END_REFUSED) << c.what;
}

} // namespace
