// gzip handler: the header rules, and the length found by inflating the deflate stream to its end
// and taking the 8-byte trailer, member after member.
#include <gtest/gtest.h>

#include <zlib.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// A gzip member of data made with zlib, with the given header flags and optional fields.
bytes gzip_member(const bytes &data, uint8_t flags = 0, const bytes &optional = {}) {
  bytes out(compressBound((uLong)data.size()) + 64);
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  zs.next_in = const_cast<Bytef *>(data.data());
  zs.avail_in = (uInt)data.size();
  zs.next_out = out.data();
  zs.avail_out = (uInt)out.size();
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  bytes header = {0x1F, 0x8B, 8, flags, 0x00, 0xF1, 0x53, 0x65, 2, 3};
  bytes trailer(8);
  write_le32(trailer.data(), 0, (uint32_t)crc32(0, data.data(), (uInt)data.size()));
  write_le32(trailer.data(), 4, (uint32_t)data.size());
  return header + optional + out + trailer;
}

// Bytes that deflate poorly, so the stream spans several blocks.
bytes noise(size_t n, uint32_t seed = 1) {
  bytes b(n);
  for (auto &x : b) {
    seed = seed * 1103515245u + 12345u;
    x = (uint8_t)(seed >> 16);
  }
  return b;
}

TEST(GzSamples, ExactLengthFromTheDeflateStream) {
  struct file_case {
    const char *what;
    bytes file;
  };
  const file_case cases[] = {
      {"gzip -9 -n", load_sample("images/noise.gz")},
      {"gzip with the file name", load_sample("images/named.gz")},
      {"two gzip members", load_sample("images/two_members.gz")},
      {"zlib, 20 KB of noise", gzip_member(noise(20000))},
      {"three members, the second of noise",
       gzip_member(bytes_of("one")) + gzip_member(noise(3000)) + gzip_member(bytes_of("three"))},
      {"extra field, name, comment and header CRC",
       gzip_member(noise(2000), 0x1E, bytes{4, 0, 'a', 'b', 0, 0} + bytes_of("name") + bytes{0} + bytes_of("note") + bytes{0, 0x12, 0x34})},
  };
  for (const auto &c : cases)
    for (unsigned bs : {16u, 512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_gz, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "gz") << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " bs " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " bs " << bs << " " << harness_end_name(o.end);
      }
}

TEST(GzSamples, TimeFromTheHeader) {
  const bytes named = load_sample("images/named.gz");
  const handler_outcome o = run_handler(format_gz, named);
  EXPECT_EQ(o.mtime, (int64_t)read_le32(named.data(), 4));
  EXPECT_NE(o.mtime, 0);
}

TEST(GzWalk, DamagedOrCutStream) {
  const bytes one = gzip_member(noise(6000));
  const bytes two = one + gzip_member(noise(3000, 9));
  bytes broken_second = two;
  broken_second[one.size() + 10] |= 0x06; // the second member's first block type becomes 3
  // Noise deflates to stored blocks: a block header, then LEN and its complement NLEN at 11-14.
  ASSERT_EQ(one[10] & 0x06, 0);
  bytes bad_nlen = one;
  bad_nlen[13] ^= 0x01;
  struct damage_case {
    const char *what;
    bytes file;
    uint64_t length;
    int end;
  };
  const damage_case cases[] = {
      // Cut or broken in the first member: the candidate takes the blocks there are.
      {"cut in the deflate stream", truncated(one, 4000), 4096, END_OUT_OF_DATA},
      {"stored block with a wrong NLEN", bad_nlen, round_up(one.size(), 512), END_OUT_OF_DATA},
      // The stream's end is found: the length counts the whole trailer.
      {"cut in the trailer", truncated(one, one.size() - 3), one.size(), END_STOP},
      // A damaged member after a complete one: the file ends with the complete one.
      {"second member broken", broken_second, one.size(), END_STOP},
      {"second member cut", truncated(two, one.size() + 2000), one.size(), END_OUT_OF_DATA},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_gz, c.file, {.blocksize = 512, .fill_length = 0});
    EXPECT_EQ(o.extension, "gz") << c.what;
    EXPECT_EQ(o.length, c.length) << c.what;
    EXPECT_EQ(o.end, c.end) << c.what << " " << harness_end_name(o.end);
  }
}

TEST(GzHeader, RulesBeyondTheSignature) {
  const bytes plain = gzip_member(bytes_of("some text to compress"));
  struct header_case {
    const char *what;
    bytes file;
    bool accepted;
  };
  const header_case cases[] = {
      {"plain", plain, true},
      {"flags 0x1F", gzip_member(bytes_of("x"), 0x1F, bytes{0, 0} + bytes{0} + bytes{0} + bytes{0, 0}), true},
      {"reserved flag 0x20", patched(plain, 3, {0x20}), false},
      {"extra flags 1", patched(plain, 8, {1}), false},
      {"extra flags 4", patched(plain, 8, {4}), true},
      {"operating system 13", patched(plain, 9, {13}), true},
      {"operating system 14", patched(plain, 9, {14}), false},
      {"operating system 255", patched(plain, 9, {255}), true},
      {"first block type 3", patched(plain, 10, {0x07}), false},
      {"name of 600 bytes", gzip_member(bytes_of("x"), 0x08, bytes(600, 'n') + bytes{0}), false},
      {"random bytes after the signature",
       bytes{0x1F, 0x8B, 8, 0x9C, 0x3E, 0x71, 0x05, 0xD2, 0x6B, 0xAA} + noise(64), false},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_gz, c.file, {.blocksize = 512});
    EXPECT_EQ(o.extension, c.accepted ? "gz" : "") << c.what;
  }
}

} // namespace
