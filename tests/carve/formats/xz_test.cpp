// xz handler: the header's stream flags and their CRC, and the exact length found by decoding the
// stream as the blocks arrive.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

TEST(XzSamples, DecodingFindsTheStreamEnd) {
  for (const char *path : {"raster/numbers.xz.xz", "raster/small-nocheck.xz.xz"}) {
    const bytes xz = load_sample(path);
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        // The fill after the stream must not count: neither zeros, which look like stream padding,
        // nor random bytes may move the end.
        const handler_outcome o = run_handler(format_xz, xz, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "xz") << path;
        EXPECT_EQ(o.length, xz.size()) << path << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << path << " " << harness_end_name(o.end);
      }
  }
}

TEST(XzSamples, StreamsJoinedByPaddingAreOneFile) {
  const bytes first = load_sample("raster/numbers.xz.xz");
  const bytes second = load_sample("raster/small-nocheck.xz.xz");
  struct join_case {
    const char *what;
    bytes file;
    uint64_t length;
  };
  // The xz format allows zero padding between streams only in multiples of four bytes. Forty zeros
  // meet that, but no stream follows them, so the length falls back to the end of the first stream
  // and leaves the padding out.
  const join_case cases[] = {
      {"padding of 4", first + bytes(4, 0) + second, first.size() + 4 + second.size()},
      {"no padding", first + second, first.size() + second.size()},
      {"padding of 3: not a stream boundary", first + bytes(3, 0) + second, first.size()},
      {"zeros then other data", first + bytes(40, 0) + bytes_of("not a stream"), first.size()},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u}) {
      const handler_outcome o = run_handler(format_xz, c.file, {.blocksize = bs, .fill = FILL_RANDOM});
      EXPECT_EQ(o.length, c.length) << c.what << " " << bs;
      EXPECT_EQ(o.end, END_STOP) << c.what << " " << harness_end_name(o.end);
    }
}

TEST(XzSamples, TruncatedOrDamagedStreamKeepsNoExactLength) {
  const bytes xz = load_sample("raster/numbers.xz.xz");
  bytes damaged = xz;
  damaged[xz.size() / 2] ^= 0x55;
  // Cutting 40 bytes removes the 12-byte stream footer and more, so decoding runs into the random
  // fill. The header is still good in both files, which is why the extension stays while the
  // candidate runs to the end of the data, rounded up to a 512-byte block.
  for (const bytes &b : {truncated(xz, xz.size() - 40), damaged}) {
    const handler_outcome o = run_handler(format_xz, b, {.fill = FILL_RANDOM, .fill_length = 8192});
    EXPECT_EQ(o.extension, "xz");
    EXPECT_NE(o.end, END_STOP);
    EXPECT_EQ(o.length, round_up(b.size() + 8192, 512));
  }
}

TEST(XzHeader, FlagsAndTheirCrcAreChecked) {
  const bytes xz = load_sample("raster/numbers.xz.xz");
  struct header_case {
    const char *what;
    size_t offset;
    uint8_t value;
  };
  // The flags are bytes 6 and 7, followed by their CRC32 at 8. The low four bits of byte 7 choose
  // the check and the high four must be zero, so 0x14 has a known check but a reserved bit set.
  // The last case leaves the flags intact, so only the CRC comparison can refuse it.
  const header_case cases[] = {
      {"unknown check type", 7, 0x02},
      {"reserved flag bits", 7, 0x14},
      {"flags CRC", 8, (uint8_t)(xz[8] ^ 1)},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_xz, patched(xz, c.offset, {c.value})).end, END_REFUSED) << c.what;
}

} // namespace
