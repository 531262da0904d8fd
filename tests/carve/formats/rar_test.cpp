// RAR handler: the archive header after the marker block (with its CRC) and the block walk to the
// end-of-archive block.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

uint32_t crc32_of(const uint8_t *p, size_t n) {
  uint32_t c = 0xFFFFFFFF;
  for (size_t i = 0; i < n; i++) {
    c ^= p[i];
    for (int k = 0; k < 8; k++)
      c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
  }
  return ~c;
}


// A block header with its CRC16 over the bytes from the type on; body follows the 7 bytes.
bytes block(uint8_t type, uint16_t flags, const bytes &body) {
  bytes b = bytes{0, 0, type} + le16(flags) + le16((uint32_t)(7 + body.size())) + body;
  const uint32_t crc = crc32_of(b.data() + 2, b.size() - 2) & 0xFFFF;
  b[0] = (uint8_t)crc;
  b[1] = (uint8_t)(crc >> 8);
  return b;
}

const bytes marker = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};

bytes main_header() { return block(0x73, 0, bytes(6, 0)); }

// A file block storing `packed` bytes (the high half of the size set when `high` is true); a
// service block (0x7A) has the same layout.
bytes file_block(const std::string &name, uint32_t packed, bool high = false, uint8_t type = 0x74) {
  bytes body = le32(packed) + le32(packed) + bytes{2} + le32(0) + le32(0x5A000000) + bytes{29, 0x30} +
               le16((uint32_t)name.size()) + le32(0x20);
  uint16_t flags = 0x8000;
  if (high) {
    body = body + le32(0) + le32(0);
    flags |= 0x0100;
  }
  body = body + bytes(name.begin(), name.end());
  return block(type, flags, body) + bytes(packed, 0x6B);
}

bytes end_block() { return block(0x7B, 0x4000, bytes()); }

TEST(RarWalk, EndsAtTheEndOfArchiveBlock) {
  struct walk_case {
    const char *what;
    bytes file;
  };
  const walk_case cases[] = {
      {"two files", marker + main_header() + file_block("a.txt", 900) + file_block("b.bin", 3000) + end_block()},
      {"high packed size field", marker + main_header() + file_block("big", 5000, true) + end_block()},
      // Its flags lack 0x8000, yet its packed size counts as in a file block.
      {"service block", patched(marker + main_header() + file_block("a", 700) + file_block("CMT", 90, true, 0x7A) +
                                    end_block(),
                                20 + 733 + 4, {0x01})},
      {"file header across a block boundary",
       marker + main_header() + file_block("x", 450) + file_block("y", 10) + end_block()},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_rar, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "rar") << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << harness_end_name(o.end);
      }
}

TEST(RarWalk, NoEndBlockOrBrokenChainKeepsNoExactLength) {
  const bytes files = marker + main_header() + file_block("a.txt", 900);
  const bytes broken = patched(files + end_block(), files.size() + 2, {0x99});
  for (const bytes &b : {files, broken}) {
    const handler_outcome o = run_handler(format_rar, b, {.fill = FILL_RANDOM, .fill_length = 4096});
    EXPECT_EQ(o.extension, "rar");
    EXPECT_EQ(o.end, END_OUT_OF_DATA) << harness_end_name(o.end);
  }
}

TEST(RarHeader, ArchiveHeaderIsChecked) {
  const bytes good = marker + main_header() + end_block();
  struct header_case {
    const char *what;
    size_t offset;
    uint8_t value;
  };
  const header_case cases[] = {
      {"archive header CRC", 7, (uint8_t)(good[7] ^ 1)},
      {"archive header type", 9, 0x74},
      {"archive header too short", 12, 7},
      {"reserved field under the CRC", 14, 1},
  };
  EXPECT_EQ(run_handler(format_rar, good).extension, "rar");
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_rar, patched(good, c.offset, {c.value})).end, END_REFUSED) << c.what;
}

} // namespace
