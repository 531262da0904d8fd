// LHA handler: member headers of levels 0, 1 and 2, and the walk over the members to the closing
// zero byte.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// 2024-05-17 10:20:30 as an MS-DOS date and time.
const uint16_t dos_date = (uint16_t)((2024 - 1980) << 9 | 5 << 5 | 17);
const uint16_t dos_time = (uint16_t)(10 << 11 | 20 << 5 | 15);

// A level 0 or 1 member: header with its size and 8-bit sum, then packed bytes of data.
bytes member01(int level, const std::string &name, size_t packed) {
  bytes rest = bytes_of("-lh5-") + le32((uint32_t)packed) + le32((uint32_t)packed * 2) + le16(dos_time) +
               le16(dos_date) + bytes{0x20, (uint8_t)level, (uint8_t)name.size()} + bytes_of(name) + le16(0xBEEF);
  if (level == 1)
    rest = rest + bytes{'U'} + le16(0);
  uint8_t sum = 0;
  for (uint8_t b : rest)
    sum = (uint8_t)(sum + b);
  return bytes{(uint8_t)rest.size(), sum} + rest + bytes(packed, 0xA5);
}

// A level 2 member whose header is header_size bytes long (padding in an extension header).
bytes member2(size_t packed, uint16_t header_size = 26) {
  bytes h = le16(header_size) + bytes_of("-lh5-") + le32((uint32_t)packed) + le32(9999) + le32(1700000000) +
            bytes{0x20, 2} + le16(0x1234) + bytes{'U'} + le16(0);
  h.resize(header_size, 0);
  return h + bytes(packed, 0x5A);
}

TEST(LzhWalk, MembersToTheClosingByte) {
  struct file_case {
    const char *what;
    bytes file;
  };
  const file_case cases[] = {
      {"level 0, two members", member01(0, "a.txt", 700) + member01(0, "b.txt", 40) + bytes{0}},
      {"level 1", member01(1, "readme", 3000) + bytes{0}},
      {"level 2", member2(1500) + member2(10) + bytes{0}},
      // A level-2 header of 256 bytes starts with a zero byte, like the closing one.
      {"level 2 with a 256-byte header", member2(600, 256) + member2(5) + bytes{0}},
  };
  for (const auto &c : cases)
    for (unsigned bs : {32u, 512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_lzh, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "lzh") << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " bs " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " bs " << bs << " " << harness_end_name(o.end);
      }
}

TEST(LzhHeader, SumLevelAndTime) {
  const bytes file = member01(0, "a.txt", 100) + bytes{0};
  struct header_case {
    const char *what;
    bytes file;
    bool accepted;
  };
  const header_case cases[] = {
      {"level 0", file, true},
      {"level 2", member2(100) + bytes{0}, true},
      {"sum damaged", patched(file, 1, {(uint8_t)(file[1] + 1)}), false},
      {"level 3", patched(member2(100), 20, {3}), false},
      {"level 2 attribute not 20", patched(member2(100), 19, {0x10}), false},
      {"name longer than the header", patched(file, 21, {40}), false},
      {"random bytes around the method", bytes{0x71, 0xC3} + bytes_of("-lh5-") + bytes{0x9E, 0x12, 0x44, 0xF0, 0x0B, 0x63, 0x2A, 0xD9, 0x17, 0x80, 0x5C, 0x3E, 0xA2, 0x07, 0xEE} + bytes(300, 0x31), false},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_lzh, c.file);
    EXPECT_EQ(o.extension, c.accepted ? "lzh" : "") << c.what;
  }
  EXPECT_EQ(run_handler(format_lzh, member2(100) + bytes{0}).mtime, 1700000000);
  EXPECT_NE(run_handler(format_lzh, file).mtime, 0);
}

} // namespace
