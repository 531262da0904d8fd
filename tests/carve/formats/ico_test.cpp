// Icon handler: the directory entry rules, and the length from the picture's offset and size.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// Checks the icon length on a real sample at two block sizes, then on a built icon whose single
// directory entry is patched one field at a time. The random fill after the sample means that the
// exact length cannot come from trailing zeros.
TEST(IcoSample, LengthFromTheDirectoryEntry) {
  const bytes ico = load_sample("images/icon.ico");
  for (unsigned bs : {512u, 4096u}) {
    const handler_outcome o = run_handler(format_ico, ico, {.blocksize = bs, .fill = FILL_RANDOM});
    EXPECT_EQ(o.extension, "ico");
    EXPECT_EQ(o.length, ico.size()) << bs;
    EXPECT_EQ(o.end, END_STOP) << bs;
  }
}

TEST(IcoHeader, DirectoryEntryRules) {
  // 48x48, 256 colours, offset 22, 3000 bytes of picture data.
  const bytes ico = bytes{0, 0, 1, 0, 1, 0, 48, 48, 0, 0} + le16(1) + le16(8) + le32(3000) + le32(22) + bytes(3000, 0x28);
  struct header_case {
    const char *what;
    bytes file;
    uint64_t length; // 0: refused
  };
  // An accepted length is offset plus size: 22 + 3000 = 3022, and 100 + 3000 = 3100, where the
  // zero fill supplies the bytes beyond the built icon. Offset 21 would overlap the 22 bytes of
  // header and entry.
  const header_case cases[] = {
      {"as built", ico, 3022},
      {"offset 100", patched(ico, 18, le32(100)), 3100},
      {"reserved byte 255", patched(ico, 9, {255}), 3022},
      {"planes 0", patched(ico, 10, le16(0)), 3022},
      {"32 bits", patched(ico, 12, le16(32)), 3022},
      {"16 pixels wide", patched(ico, 6, {16, 16}), 3022},
      {"width differs from height", patched(ico, 6, {48, 32}), 0},
      {"8 pixels wide", patched(ico, 6, {8, 8}), 0},
      {"reserved byte 7", patched(ico, 9, {7}), 0},
      {"planes 2", patched(ico, 10, le16(2)), 0},
      {"24 bits", patched(ico, 12, le16(24)), 0},
      {"offset 21", patched(ico, 18, le32(21)), 0},
      {"size 0", patched(ico, 14, le32(0)), 0},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_ico, c.file, {.blocksize = 512});
    EXPECT_EQ(o.extension, c.length != 0 ? "ico" : "") << c.what;
    if (c.length != 0) {
      EXPECT_EQ(o.length, c.length) << c.what;
      EXPECT_EQ(o.end, END_STOP) << c.what;
    }
  }
}

} // namespace
