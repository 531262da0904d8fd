// Core Audio Format handler: the chunk walk that ends the file after its last chunk, an audio data
// chunk of unknown size, and the refusals of a damaged description chunk.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// ffmpeg's file: "desc" at 8, "chan" at 52, "data" at 76 with 4804 bytes; 4892 bytes in all.
TEST(CafWalk, EndsAfterTheLastChunkAtEveryBlockSize) {
  const bytes caf = load_sample("pictures/tone.caf");
  ASSERT_EQ(caf.size(), 4892u);
  // At 16 bytes a block, the "data" chunk head (76-88) straddles a block boundary.
  for (unsigned bs : {16u, 512u, 4096u})
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_caf, caf, {.blocksize = bs, .fill = fill});
      EXPECT_EQ(o.extension, "caf");
      EXPECT_EQ(o.length, caf.size()) << bs << " fill " << fill;
      EXPECT_EQ(o.end, END_STOP) << bs << " " << harness_end_name(o.end);
    }
}

TEST(CafWalk, FollowingChunksOfKnownTypesBelongToTheFile) {
  const bytes caf = load_sample("pictures/tone.caf") + bytes_of("free") + be64(100) + bytes(100, 0);
  EXPECT_EQ(run_handler(format_caf, caf, {.fill = FILL_RANDOM}).length, 4892u + 112u);
}

TEST(CafWalk, TruncatedFileRunsOutOfData) {
  const bytes caf = load_sample("pictures/tone.caf");
  const handler_outcome o = run_handler(format_caf, truncated(caf, 3000), {.fill_length = 0});
  EXPECT_EQ(o.end, END_OUT_OF_DATA);
}

TEST(CafWalk, DataChunkOfUnknownSizeRunsToTheNextHeader) {
  bytes caf = load_sample("pictures/tone.caf");
  write_be32(caf.data(), 80, 0xFFFFFFFF);
  write_be32(caf.data(), 84, 0xFFFFFFFF);
  const bytes image = caf + bytes(8192 - caf.size(), 0) + load_sample("pictures/tone.caf");
  const handler_outcome o = run_handler(format_caf, image);
  EXPECT_EQ(o.end, END_NEXT_HEADER);
  EXPECT_EQ(o.next_header, 8192u);
}

TEST(CafWalk, ChunkOfAbsurdSizeBreaksTheWalk) {
  bytes caf = load_sample("pictures/tone.caf");
  write_be32(caf.data(), 56, 0x7FFFFFFF); // a "chan" chunk of nearly 2^63 bytes
  EXPECT_EQ(run_handler(format_caf, caf).end, END_ERROR);
}

TEST(CafHeader, RefusesADamagedDescription) {
  const bytes caf = load_sample("pictures/tone.caf");
  struct refusal {
    const char *what;
    size_t offset;
    bytes value;
  };
  const refusal cases[] = {
      {"description size 33", 19, {33}},
      {"description size 2^32 + 32", 15, {1}},
      {"format id with a control byte", 28, {0x01}},
      {"no channels", 44, {0, 0, 0, 0}},
  };
  for (const refusal &c : cases)
    EXPECT_EQ(run_handler(format_caf, patched(caf, c.offset, c.value)).end, END_REFUSED) << c.what;
}

} // namespace
