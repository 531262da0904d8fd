// MPEG handler: the start codes it accepts (pack, system and sequence headers, sequence
// extension), the pack walk of program streams, the end-code search of video elementary streams,
// and the headers of the file being carved that must not start files of their own.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// MPEG-1 pack header: '0010', SCR with its marker bits, mux rate with its markers.
const bytes mpeg1_pack = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91};
// MPEG-2 pack header: '01', SCR and extension with marker bits, mux rate, 11, reserved, stuffing 2.
const bytes mpeg2_pack = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00,
                          0x04, 0x01, 0x01, 0x89, 0xC3, 0xFA, 0xFF, 0xFF};
const bytes program_end = {0x00, 0x00, 0x01, 0xB9};

// A packet of stream id with data_size bytes of data.
bytes packet(uint8_t id, size_t data_size) {
  return bytes{0x00, 0x00, 0x01, id, (uint8_t)(data_size >> 8), (uint8_t)data_size} + bytes(data_size, 0x11);
}

// Sequence header of 32 x 24 pictures, 1:1, 25 frames/s, the marker bit after the bit rate.
const bytes sequence = {0x00, 0x00, 0x01, 0xB3, 0x02, 0x00, 0x18, 0x13, 0xFF, 0xFF, 0xE0, 0x18};

TEST(MpgWalk, ProgramStreamEnds) {
  const bytes sample = load_sample("audio-video/clip.mpg");
  const bytes packs = mpeg2_pack + packet(0xE0, 1000) + packet(0xC0, 300) + mpeg2_pack + packet(0xE0, 2000);
  struct walk_case {
    const char *what;
    bytes file;
    uint64_t length;
  };
  const walk_case cases[] = {
      {"ffmpeg sample (no end code)", sample, sample.size()},
      {"MPEG-2 packs and the end code", packs + program_end, packs.size() + 4},
      {"MPEG-2 packs without the end code", packs, packs.size()},
      // Cut inside the first video packet: the walk takes the packet's length as written.
      {"cut inside a packet", truncated(packs, 16 + 500), 16 + 1006},
      {"MPEG-1 pack, system header packet", mpeg1_pack + packet(0xBB, 12) + packet(0xE0, 900) + program_end,
       12 + 18 + 906 + 4},
  };
  for (const auto &c : cases)
    for (unsigned bs : {16u, 512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_mpg, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "mpg") << c.what;
        EXPECT_EQ(o.length, c.length) << c.what << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs << " " << harness_end_name(o.end);
      }
}

TEST(MpgWalk, ElementaryStreamEndsAtTheSequenceEndCode) {
  const bytes m2v = load_sample("audio-video/clip.m2v");
  // The end code across a block boundary, and after coded data holding 00 00 01 B9.
  const bytes body = bytes(1000, 0x5A) + program_end + bytes(600, 0x5A);
  const bytes with_end = sequence + body + bytes{0x00, 0x00, 0x01, 0xB7};
  for (unsigned bs : {512u, 1024u, 4096u}) {
    const handler_outcome o = run_handler(format_mpg, with_end, {.blocksize = bs, .fill = FILL_RANDOM});
    EXPECT_EQ(o.length, with_end.size()) << bs;
    EXPECT_EQ(o.end, END_STOP) << bs;
  }
  // ffmpeg writes no end code: nothing settles the end.
  const handler_outcome o = run_handler(format_mpg, m2v);
  EXPECT_EQ(o.extension, "mpg");
  EXPECT_EQ(o.end, END_OUT_OF_DATA);
}

TEST(MpgHeader, StartCodes) {
  const bytes tail = bytes(64, 0x00);
  struct header_case {
    const char *what;
    bytes block;
    bool accepted;
  };
  const header_case cases[] = {
      {"MPEG-1 pack", mpeg1_pack + tail, true},
      {"MPEG-1 pack, a marker bit clear", patched(mpeg1_pack, 4, {0x20}) + tail, false},
      {"MPEG-2 pack", mpeg2_pack + tail, true},
      {"MPEG-2 pack, reserved bits of the mux rate clear", patched(mpeg2_pack, 12, {0xC0}) + tail, false},
      {"pack of neither version", patched(mpeg2_pack, 4, {0x84}) + tail, false},
      {"system header", packet(0xBB, 12) + tail, false}, // filled with 11: markers wrong
      {"system header with its markers", bytes{0, 0, 1, 0xBB, 0, 12, 0x80, 0, 0x01, 0x04, 0xE1, 0xFF} + tail, true},
      {"sequence header", sequence + tail, true},
      {"sequence header, width 0", patched(sequence, 4, {0x00, 0x00}) + tail, false},
      {"sequence header, frame rate 9", patched(sequence, 7, {0x19}) + tail, false},
      {"sequence header, aspect ratio 0", patched(sequence, 7, {0x03}) + tail, false},
      {"sequence header, marker bit clear", patched(sequence, 10, {0xC0}) + tail, false},
      {"sequence extension", bytes{0, 0, 1, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00} + tail, true},
      {"picture coding extension", bytes{0, 0, 1, 0xB5, 0x84, 0x8A, 0x00, 0x01, 0x00, 0x00} + tail, false},
      {"sequence extension, chroma format 0", bytes{0, 0, 1, 0xB5, 0x14, 0x88, 0x00, 0x01, 0x00, 0x00} + tail, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_mpg, c.block, {.search_headers = false}).end != END_REFUSED, c.accepted) << c.what;
}

TEST(MpgHeader, PacksOfTheFileBeingCarved) {
  const bytes file = mpeg2_pack + bytes(64, 0);
  for (const format_descriptor_t *f : {&format_mpg, &format_mkv}) {
    format_stats_t st = {0, 0, f};
    carve_record_t current{};
    current.stats = &st;
    current.size = 8192;
    const handler_outcome o = run_handler(format_mpg, file, {.current = &current, .search_headers = false});
    EXPECT_EQ(o.end != END_REFUSED, f != &format_mpg) << f->extension;
  }
  // A program stream whose packs start blocks is one candidate.
  bytes stream;
  for (int i = 0; i < 6; i++)
    stream = stream + mpeg2_pack + packet(0xE0, 512 - 16 - 6);
  stream = stream + program_end;
  const handler_outcome o = run_handler(format_mpg, stream, {.blocksize = 512});
  EXPECT_EQ(o.length, stream.size());
  EXPECT_EQ(o.end, END_STOP);
}

} // namespace
