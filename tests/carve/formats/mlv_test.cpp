// Magic Lantern video handler: the file header block, and the block walk that ends the file where
// the chain of blocks stops.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// Here the little-endian size at offset 4 counts the whole block, its type and size fields
// included. It must therefore be at least 8, or the two writes would run past the buffer.
bytes block(const char *type, uint32_t size) {
  bytes b(size, 0x21);
  std::copy_n(type, 4, b.begin());
  write_le32(b.data(), 4, size);
  return b;
}
// The version text fills bytes 8 to 15, zero-padded, and the file number and count sit at 24 and
// 26. Fields not set here keep the 0x21 filler.
bytes file_header(uint16_t number = 0, uint16_t count = 1) {
  bytes h = block("MLVI", 52);
  std::copy_n("v2.0\0\0\0\0", 8, h.begin() + 8);
  write_le16(h.data(), 24, number);
  write_le16(h.data(), 26, count);
  return h;
}

TEST(MlvWalk, EndsWhereTheBlocksStop) {
  const bytes video = file_header() + block("RAWI", 180) + block("EXPO", 40) + block("VIDF", 5000) + block("NULL", 24) +
                      block("VIDF", 5000) + block("AUDF", 1200);
  // Cut inside the first frame block: the walk takes the block's size as written.
  const bytes cut = truncated(video, 272 + 2000);
  for (unsigned bs : {8u, 512u, 4096u})
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_mlv, video, {.blocksize = bs, .fill = fill});
      EXPECT_EQ(o.extension, "mlv");
      EXPECT_EQ(o.length, video.size()) << bs << " fill " << fill;
      EXPECT_EQ(o.end, END_STOP) << bs << " " << harness_end_name(o.end);
      const handler_outcome c = run_handler(format_mlv, cut, {.blocksize = bs, .fill = fill});
      // The three blocks before the frame take 52 + 180 + 40 = 272 bytes. Only 2272 bytes of the
      // file are left, yet the expected length is 5272, past the end of the supplied data.
      EXPECT_EQ(c.length, 272u + 5000u) << bs << " fill " << fill;
      EXPECT_EQ(c.end, END_STOP) << bs;
    }
}

TEST(MlvHeader, FileHeaderBlock) {
  struct header_case {
    const char *what;
    bytes file;
    bool accepted;
  };
  const bytes body = block("VIDF", 100);
  // File numbers count from 0, so with a count of 3 the last valid number is 2. Patching one byte
  // at offset 4 is enough to turn the size 52 into 40, since the higher bytes are already zero;
  // the block itself stays 52 bytes long.
  const header_case cases[] = {
      {"file 0 of 1", file_header() + body, true},
      {"file 2 of 3", file_header(2, 3) + body, true},
      {"file 3 of 3", file_header(3, 3) + body, false},
      {"header block of 40 bytes", patched(file_header(), 4, {40}) + body, false},
      {"no version text", patched(file_header(), 8, {'2'}) + body, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_mlv, c.file).end != END_REFUSED, c.accepted) << c.what;
}

} // namespace
