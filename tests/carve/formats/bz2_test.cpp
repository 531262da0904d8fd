// bzip2 handler: the header rule, the exact end found by decoding the stream, concatenated streams
// (as parallel compressors write them) kept as one file wherever their boundary falls against the
// blocks, and damaged or cut streams falling back to whole blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// Offset of the second stream of a file ("BZh", a digit, the block magic), 0 when none.
size_t second_stream(const bytes &b) {
  static const uint8_t block_magic[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
  for (size_t i = 1; i + 10 <= b.size(); i++)
    if (b[i] == 'B' && b[i + 1] == 'Z' && b[i + 2] == 'h' && b[i + 3] >= '1' && b[i + 3] <= '9' &&
        std::memcmp(&b[i + 4], block_magic, 6) == 0)
      return i;
  return 0;
}

TEST(Bzip2, SamplesEndWithTheirLastStream) {
  for (const char *path : {"archives/server.log.bz2", "archives/two_streams.bz2"}) {
    const bytes sample = load_sample(path);
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_bz2, sample, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "bz2") << path;
        EXPECT_EQ(o.length, sample.size()) << path << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << path << " " << bs << " " << harness_end_name(o.end);
      }
  }
}

// The second stream's header at, just before, across and just after a block boundary: the file is
// still one candidate, and a boundary right at the second stream does not start another one.
TEST(Bzip2, SecondStreamAgainstBlockBoundaries) {
  const bytes sample = load_sample("archives/two_streams.bz2");
  const size_t first = second_stream(sample);
  ASSERT_GT(first, 100u);
  for (size_t bs : {first, first - 3, first + 1, first + 5, first + 9, first + 10, first + 11}) {
    const handler_outcome o = run_handler(format_bz2, sample, {.blocksize = (unsigned)bs, .fill = FILL_RANDOM});
    EXPECT_EQ(o.length, sample.size()) << bs;
    EXPECT_EQ(o.end, END_STOP) << bs << " " << harness_end_name(o.end);
  }
}

// A stream followed by other bytes ends exactly, however many blocks it spans.
TEST(Bzip2, FileEndingAtABlockBoundary) {
  const bytes sample = load_sample("archives/server.log.bz2");
  for (unsigned bs : {(unsigned)sample.size(), (unsigned)sample.size() / 2 + 1, 16u}) {
    const handler_outcome o = run_handler(format_bz2, sample, {.blocksize = bs, .fill = FILL_RANDOM});
    EXPECT_EQ(o.length, sample.size()) << bs;
    EXPECT_EQ(o.end, END_STOP) << bs;
  }
}

// The stream ends a few bytes before a block's end and another file starts at the next block: the
// candidate, ended by that header before the bytes after the stream were seen, keeps the exact end.
TEST(Bzip2, AnotherFileRightAfterTheLastBlock) {
  const bytes sample = load_sample("archives/server.log.bz2");
  const bytes cab = load_sample("archives/notes.cab");
  for (unsigned gap : {0u, 1u, 5u, 9u}) {
    const unsigned bs = (unsigned)sample.size() + gap;
    const bytes file = sample + bytes(gap, 0) + cab;
    const handler_outcome o =
        run_handler(format_bz2, file, {.blocksize = bs, .formats = {&format_bz2, &format_cab}});
    EXPECT_EQ(o.length, sample.size()) << gap;
    EXPECT_EQ(o.end, END_NEXT_HEADER) << gap << " " << harness_end_name(o.end);
  }
}

TEST(Bzip2, DamagedStreamsKeepWholeBlocks) {
  const bytes sample = load_sample("archives/server.log.bz2");
  struct damage_case {
    const char *what;
    bytes file;
    int fill;
  };
  const damage_case cases[] = {
      {"cut short, zeros after", truncated(sample, 5000), FILL_ZEROS},
      {"cut short, random bytes after", truncated(sample, 5000), FILL_RANDOM},
      {"a byte of the first block changed", patched(sample, 2000, {(uint8_t)(sample[2000] ^ 0x40)}), FILL_ZEROS},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u}) {
      const handler_outcome o = run_handler(format_bz2, c.file, {.blocksize = bs, .fill = c.fill});
      EXPECT_EQ(o.extension, "bz2") << c.what;
      EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what << " " << bs << " " << harness_end_name(o.end);
      EXPECT_EQ(o.length, o.size) << c.what << " " << bs;
    }
}

TEST(Bzip2, HeaderRule) {
  const bytes sample = load_sample("archives/server.log.bz2");
  struct header_case {
    const char *what;
    bytes file;
    bool accepted;
  };
  const header_case cases[] = {
      {"block size 9", sample, true},
      {"block size 1", patched(sample, 3, {'1'}), true},
      {"block size 0", patched(sample, 3, {'0'}), false},
      {"block size ':'", patched(sample, 3, {':'}), false},
      {"block magic changed", patched(sample, 9, {0x58}), false},
      {"random bytes after the magic", bytes_of("BZh9") + bytes{0x8E, 0x13, 0x77, 0xC2, 0x05, 0xD9}, false},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_bz2, c.file);
    EXPECT_EQ(o.end != END_REFUSED, c.accepted) << c.what;
  }
}

// Blocks shorter than a stream header (10 bytes) cannot show one at a boundary: whole blocks.
TEST(Bzip2, NoDecodingInBlocksShorterThanAStreamHeader) {
  const bytes sample = load_sample("archives/two_streams.bz2");
  const handler_outcome o = run_handler(format_bz2, sample, {.blocksize = 8, .fill_length = 64});
  EXPECT_EQ(o.end, END_OUT_OF_DATA);
  EXPECT_EQ(o.length, o.size);
}

} // namespace
