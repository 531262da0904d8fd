// MIDI handler: the header chunk fields, and the chunk walk that ends the file after the last of
// the track chunks the header counts.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// The size field is big-endian and counts only the body, so a chunk takes size + 8 bytes in the
// file: chunk("MTrk", 700) is 708 bytes long. The type must supply at least four characters,
// because exactly four are copied.
bytes chunk(const char *type, size_t size, uint8_t fill = 0x90) {
  return bytes_of(std::string(type, 4)) +
         bytes{(uint8_t)(size >> 24), (uint8_t)(size >> 16), (uint8_t)(size >> 8), (uint8_t)size} + bytes(size, fill);
}
// The header is a chunk with a 6-byte body holding three big-endian 16-bit fields, 14 bytes in
// all. The high byte of format is fixed at 0, so values above 255 would be cut; tracks and
// division keep both bytes.
bytes mthd(unsigned format, unsigned tracks, unsigned division = 480) {
  return bytes_of("MThd") + bytes{0,
                                  0,
                                  0,
                                  6,
                                  0,
                                  (uint8_t)format,
                                  (uint8_t)(tracks >> 8),
                                  (uint8_t)tracks,
                                  (uint8_t)(division >> 8),
                                  (uint8_t)division};
}

TEST(MidWalk, EndsAfterTheLastTrack) {
  struct walk_case {
    const char *what;
    bytes file;
    uint64_t length;
  };
  const bytes three = mthd(1, 3) + chunk("MTrk", 700) + chunk("MTrk", 20) + chunk("MTrk", 1500);
  // Expected lengths are 14 for the header plus body + 8 for each chunk. The XFIH chunk adds its
  // 58 bytes to the length but does not use up one of the two counted tracks, giving 14 + 108 + 58
  // + 108 = 288.
  const walk_case cases[] = {
      {"format 0, one track", mthd(0, 1) + chunk("MTrk", 3000), 14 + 3008},
      {"format 1, three tracks", three, three.size()},
      {"a chunk of another type among the tracks",
       mthd(1, 2) + chunk("MTrk", 100) + chunk("XFIH", 50) + chunk("MTrk", 100), 14 + 108 + 58 + 108},
      {"more chunks after the counted tracks", three + chunk("MTrk", 90), three.size()},
  };
  for (const auto &c : cases)
    for (unsigned bs : {8u, 512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        // With 8-byte blocks the first chunk header, at 14 to 21, straddles the boundary at 16, so
        // the walk must also read a header split over two blocks.
        const handler_outcome o = run_handler(format_mid, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "mid") << c.what;
        EXPECT_EQ(o.length, c.length) << c.what << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs << " " << harness_end_name(o.end);
      }
  // The chain broken before the last track: the data are not this file's.
  const handler_outcome o = run_handler(format_mid, truncated(three, 14 + 708 + 28));
  // The cut at 750 falls exactly where the third track should begin. Two whole tracks out of three
  // must give an error, not a shorter file.
  EXPECT_EQ(o.end, END_ERROR);
}

TEST(MidHeader, HeaderChunkFields) {
  const bytes track = chunk("MTrk", 40);
  struct header_case {
    const char *what;
    bytes file;
    bool accepted;
  };
  // Format 0 allows a single track, while format 2 may have several. In the SMPTE case the top bit
  // of 0xE728 is set: the high byte is -25 as a signed value (frames per second) and the low byte
  // is 40 ticks per frame.
  const header_case cases[] = {
      {"format 0, one track", mthd(0, 1) + track, true},
      {"format 0, two tracks", mthd(0, 2) + track + track, false},
      {"format 2, two tracks", mthd(2, 2) + track + track, true},
      {"format 3", mthd(3, 1) + track, false},
      {"no tracks", mthd(1, 0) + track, false},
      {"division 0", mthd(1, 1, 0) + track, false},
      {"SMPTE division", mthd(1, 1, 0xE728) + track, true},
      {"no chunk after the header", mthd(1, 1) + bytes(64, 0xFF), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_mid, c.file).end != END_REFUSED, c.accepted) << c.what;
}

} // namespace
