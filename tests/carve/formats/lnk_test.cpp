// Shell link handler: the walk over the parts the flags announce gives the exact length; the
// write time gives the date.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// The first 20 bytes of a link: the header size 0x4C (76) in little-endian order, then the 16-byte
// class id.
const bytes link_class = {0x4C, 0x00, 0x00, 0x00, 0x01, 0x14, 0x02, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// 2023-11-14 22:13:20 UTC (1700000000) as a FILETIME.
constexpr uint64_t write_time = (1700000000ULL + 11644473600ULL) * 10000000ULL;

// Builds exactly 76 bytes, the size that link_class announces. The first two times stay zero and
// only the third, at offset 44, is set, so a date read from either of the others would miss the
// expected value. The show command lands at offset 60 and the reserved bytes start at 66, which
// the patches in LnkHeader rely on.
bytes link_header(uint32_t flags) {
  bytes h = link_class + le32(flags) + le32(0x20) + bytes(16, 0);
  bytes t(8);
  write_le64(t.data(), 0, write_time);
  return h + t + le32(1234) + le32(0) + le32(1) + le16(0) + bytes(10, 0);
}

// The count is in characters, not bytes, and no terminator follows: "-q" in unicode is a count of
// 2 and then 4 bytes. The zero high byte is right for ASCII text only.
bytes counted(const std::string &s, bool unicode) {
  bytes out = le16((uint16_t)s.size());
  for (char c : s) {
    out.push_back((uint8_t)c);
    if (unicode)
      out.push_back(0);
  }
  return out;
}

TEST(LnkWalk, LengthFromTheParts) {
  // ID list, link information, name, working directory, arguments (unicode), two extra blocks.
  const uint32_t flags = 0x01 | 0x02 | 0x04 | 0x10 | 0x20 | 0x80;
  // The list's size leaves out its own 2 bytes, so this part takes 42 bytes, while the size in the
  // link information below counts itself: 4 + 4 + 52 = 60.
  const bytes id_list = le16(40) + bytes(40, 0x14);
  const bytes info = le32(60) + le32(0x1C) + bytes(52, 0x00);
  // Each extra block's size covers its size field and signature too: 16 is 4 + 4 + 8.
  const bytes extra = le32(16) + le32(0xA0000003) + bytes(8, 0) + le32(12) + le32(0xA0000005) + le32(0);
  const bytes terminal = le32(0);
  const bytes lnk = link_header(flags) + id_list + info + counted("A note", true) + counted("C:\\Users", true) +
                    counted("-q", true) + extra + terminal;
  const bytes ansi = link_header(0x04) + counted("plain name", false) + le32(0);
  struct file_case {
    const char *what;
    bytes file;
  };
  const file_case cases[] = {{"unicode, every part", lnk}, {"ANSI name only", ansi}};
  for (const auto &c : cases)
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_lnk, c.file, {.blocksize = 512, .fill = fill});
      EXPECT_EQ(o.extension, "lnk") << c.what;
      EXPECT_EQ(o.length, c.file.size()) << c.what;
      EXPECT_EQ(o.end, END_STOP) << c.what;
      EXPECT_EQ(o.mtime, 1700000000) << c.what;
    }
  // An extra block without its signature: no length, the candidate takes all there is.
  const handler_outcome broken =
      run_handler(format_lnk, patched(lnk, lnk.size() - 28, le32(0x12345678)), {.blocksize = 512, .fill_length = 0});
  // The first extra block begins 32 bytes before the end (16 + 12 + 4 for the terminal), so the
  // patch at size - 28 hits its signature and leaves its size intact.
  EXPECT_EQ(broken.extension, "lnk");
  EXPECT_EQ(broken.end, END_OUT_OF_DATA);
}

TEST(LnkHeader, ShowCommandAndReservedBytes) {
  const bytes lnk = link_header(0) + le32(0);
  struct header_case {
    const char *what;
    bytes file;
    bool accepted;
  };
  const header_case cases[] = {
      {"as built", lnk, true},
      {"show command 7", patched(lnk, 60, le32(7)), true},
      {"show command 2", patched(lnk, 60, le32(2)), false},
      {"reserved byte set", patched(lnk, 70, {1}), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_lnk, c.file).extension, c.accepted ? "lnk" : "") << c.what;
}

} // namespace
