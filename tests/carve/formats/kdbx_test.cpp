// KeePass handlers: .kdb headers, .kdbx header fields, and the version-4 HMAC block walk to the
// empty block that ends the file (across block boundaries, cut short, with a broken block size).
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

const bytes kdb_magic = {0x03, 0xD9, 0xA2, 0x9A, 0x65, 0xFB, 0x4B, 0xB5};
const bytes kdbx_magic = {0x03, 0xD9, 0xA2, 0x9A, 0x67, 0xFB, 0x4B, 0xB5};

// A .kdb: SHA-2 and Rijndael flags, version 3.1, seeds, 3 groups, 10 entries, hash, seed, 6000
// rounds, then 4 cipher blocks.
bytes kdb() {
  bytes h =
      kdb_magic + le32(3) + le32(0x00030002) + bytes(32, 0x21) + le32(3) + le32(10) + bytes(64, 0x22) + le32(6000);
  return h + bytes(64, 0x99);
}

// A header field of a version 2-3 file (16-bit length) or a version-4 file (32-bit length).
bytes field(unsigned major, uint8_t id, const bytes &data) {
  return bytes{id} + (major >= 4 ? le32((uint32_t)data.size()) : le16((uint16_t)data.size())) + data;
}
// The header: magic, version, cipher id, compression, seed, IV, end field.
bytes kdbx_header(unsigned major) {
  return kdbx_magic + le16(major >= 4 ? 0 : 1) + le16((uint16_t)major) + field(major, 2, bytes(16, 0x31)) +
         field(major, 3, le32(1)) + field(major, 4, bytes(32, 0x32)) + field(major, 7, bytes(16, 0x33)) +
         field(major, 0, {'\r', '\n', '\r', '\n'});
}
// A version-4 file: header, its hash and HMAC, then HMAC blocks of the given sizes and the empty one.
bytes kdbx4(const std::vector<uint32_t> &blocks) {
  bytes f = kdbx_header(4) + bytes(64, 0x44);
  for (uint32_t n : blocks)
    f = f + bytes(32, 0x55) + le32(n) + bytes(n, 0x66);
  return f + bytes(32, 0x55) + le32(0);
}

TEST(KdbxWalk, Version4EndsAtTheEmptyBlock) {
  const size_t header = kdbx_header(4).size() + 64;
  struct walk_case {
    const char *what;
    bytes file;
  };
  const walk_case cases[] = {
      {"one block", kdbx4({1000})},
      {"several blocks larger than a disk block", kdbx4({5000, 7000, 300})},
      // The second block's 36-byte prefix starts 20 bytes before 1024.
      {"block prefix across a block boundary", kdbx4({(uint32_t)(1024 - 20 - header - 36)})},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_kdbx, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "kdbx") << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " bs " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what;
      }
}

TEST(KdbxWalk, CutShortOrBrokenBlocks) {
  const bytes f = kdbx4({3000, 3000});
  const size_t second = kdbx_header(4).size() + 64 + 36 + 3000;
  // Cut inside the second block's data: its size still says where the empty block is.
  const handler_outcome cut = run_handler(format_kdbx, truncated(f, second + 500), {.fill = FILL_RANDOM});
  EXPECT_EQ(cut.end, END_OUT_OF_DATA);
  const handler_outcome zeros = run_handler(format_kdbx, truncated(f, second + 500));
  EXPECT_EQ(zeros.length, second + 36 + 3000 + 36) << "the zeros after the cut read as the empty block";
  EXPECT_EQ(zeros.end, END_STOP);
  // A block of 1 GiB: a damaged file, whose end the walk cannot find; it runs on as a plain
  // candidate.
  const handler_outcome broken = run_handler(format_kdbx, patched(f, second + 32, le32(1u << 30)));
  EXPECT_EQ(broken.extension, "kdbx");
  EXPECT_EQ(broken.end, END_OUT_OF_DATA);
}

TEST(KdbxHeader, Versions) {
  struct version_case {
    const char *what;
    const format_descriptor_t *format;
    bytes file;
    const char *extension;
    int end;
  };
  const version_case cases[] = {
      {"kdb", &format_kdb, kdb(), "kdb", END_OUT_OF_DATA},
      {"kdbx 3.1, payload of unknown length", &format_kdbx, kdbx_header(3) + bytes(64, 0x44) + bytes(2000, 0x77),
       "kdbx", END_OUT_OF_DATA},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(*c.format, c.file, {.fill_length = 4096});
    EXPECT_EQ(o.extension, c.extension) << c.what;
    EXPECT_EQ(o.end, c.end) << c.what;
  }
  EXPECT_EQ(run_handler(format_kdbx, kdbx_header(3)).min_size, kdbx_header(3).size());
}

TEST(KdbxHeader, DamagedHeadersAreRefused) {
  const bytes k1 = kdb();
  const bytes k3 = kdbx_header(3) + bytes(512, 0x44);
  struct refusal_case {
    const char *what;
    const format_descriptor_t *format;
    bytes file;
  };
  const refusal_case cases[] = {
      {"kdb without a cipher flag", &format_kdb, patched(k1, 8, le32(1))},
      {"kdb version 4", &format_kdb, patched(k1, 12, le32(0x00040000))},
      {"kdb without groups", &format_kdb, patched(k1, 48, le32(0))},
      {"kdb of zero rounds", &format_kdb, patched(k1, 120, le32(0))},
      {"kdbx major version 5", &format_kdbx, patched(k3, 10, le16(5))},
      {"kdbx field id 40", &format_kdbx, patched(k3, 12, {40})},
      {"kdbx cipher id of 15 bytes", &format_kdbx, patched(k3, 13, le16(15))},
      {"kdbx without an end field", &format_kdbx, kdbx_magic + le16(1) + le16(3) + bytes(70000, 0x01)},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(*c.format, c.file).end, END_REFUSED) << c.what;
}

} // namespace
