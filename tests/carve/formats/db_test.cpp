// Members whose length is written in their first bytes: Berkeley DB (last page and page size),
// compiled HTML help (header section 0), Dalvik executables (file size), AppleDouble (furthest
// entry) and Java classes (the walk over their tables in the header check's window).
#include <gtest/gtest.h>

#include <array>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// A Dalvik header of file_size bytes (version 035), the rest filler.
bytes dex_file(uint32_t file_size) {
  // Needs a file_size of at least 44, since the writes below reach byte 43. Bytes 8 to 31, where a
  // Dalvik header keeps checksum and signature, stay 0x21, so the exact-length case relies on the
  // handler not verifying them.
  bytes b(file_size, 0x21);
  const uint8_t magic[8] = {'d', 'e', 'x', '\n', '0', '3', '5', 0};
  std::copy(magic, magic + 8, b.begin());
  write_le32(b.data(), 32, file_size);
  write_le32(b.data(), 36, 0x70);
  // Stored little-endian as 78 56 34 12; the refusal case writes the same four bytes in the
  // opposite order.
  write_le32(b.data(), 40, 0x12345678);
  return b;
}

// An AppleDouble file with entries (id, offset, length), filled up to its furthest entry.
bytes appledouble(const std::vector<std::array<uint32_t, 3>> &entries) {
  bytes b = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};
  b.resize(26, 0);
  // AppleDouble numbers are big-endian, unlike the Dalvik fields above. The count ends the 26-byte
  // fixed header, and the 12-byte descriptors follow directly.
  write_be16(b.data(), 24, (uint16_t)entries.size());
  // Starting at the end of the descriptors keeps the later resize from cutting them off, even with
  // no entries or with data that ends early.
  uint64_t end = 26 + 12 * entries.size();
  for (const auto &e : entries) {
    bytes d(12);
    write_be32(d.data(), 0, e[0]);
    write_be32(d.data(), 4, e[1]);
    write_be32(d.data(), 8, e[2]);
    b = b + d;
    // The maximum makes the order of entries irrelevant: {2, 300, 1000} then {9, 62, 32} gives
    // 1300, although the entry listed last ends at 94. Widening before the addition prevents a
    // 32-bit wrap.
    end = std::max<uint64_t>(end, (uint64_t)e[1] + e[2]);
  }
  b.resize(end, 0x44);
  return b;
}

// The size of `file` doubles as the expected length, so a case must hold exactly one complete
// member with nothing after it.
struct length_case {
  const char *what;
  const format_descriptor_t *format;
  bytes file;
  const char *extension;
};

TEST(HeaderLength, ExactLength) {
  const length_case cases[] = {
      {"Berkeley DB hash", &format_db, load_sample("archives/hash.db"), "db"},
      {"Berkeley DB B-tree", &format_db, load_sample("archives/btree.db"), "db"},
      {"chmcmd help file", &format_chm, load_sample("archives/help.chm"), "chm"},
      {"Dalvik executable", &format_dex, dex_file(3000), "dex"},
      {"AppleDouble, resource fork last", &format_apple, appledouble({{9, 50, 32}, {2, 82, 1900}}), "apple"},
      {"AppleDouble, entries out of order", &format_apple, appledouble({{2, 300, 1000}, {9, 62, 32}}), "apple"},
      {"javac class", &format_class, load_sample("archives/Hello.class"), "class"},
  };
  // The harness puts fill after the file. Requiring the same length with zeros and with random
  // bytes, at both block sizes, shows that the end comes from the header and not from what follows
  // or from block rounding.
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(*c.format, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, c.extension) << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs;
      }
}

TEST(HeaderLength, RefusedHeaders) {
  const bytes hash = load_sample("archives/hash.db");
  const bytes chm = load_sample("archives/help.chm");
  const bytes cls = load_sample("archives/Hello.class");
  const bytes dex = dex_file(3000);
  const bytes apple = appledouble({{9, 50, 32}, {2, 82, 1900}});
  struct refusal_case {
    const char *what;
    const format_descriptor_t *format;
    bytes file;
  };
  // Each case alters one field of an otherwise accepted file, so a refusal points to that rule.
  // For example, 0x60 (96) as the Dalvik file size is below the 0x70 (112) header, and an
  // AppleDouble offset of 20 falls before byte 50, where two descriptors end (26 + 2 * 12). In the
  // class file, bytes 4 to 7 are the minor and major version, and byte 10 is the first constant
  // pool tag.
  const refusal_case cases[] = {
      {"db: metadata page numbered 1", &format_db, patched(hash, 8, le32(1))},
      {"db: page size 3000", &format_db, patched(hash, 20, le32(3000))},
      {"db: page size 256", &format_db, patched(hash, 20, le32(256))},
      {"db: B-tree page type under a hash magic", &format_db, patched(hash, 25, {9})},
      {"db: encryption algorithm 7", &format_db, patched(hash, 24, {7})},
      {"chm: class identifier changed", &format_chm, patched(chm, 0x1A, {0x02})},
      {"chm: header section 0 before the header's end", &format_chm, patched(chm, 0x38, {0x20})},
      {"dex: version not digits", &format_dex, patched(dex, 5, {'x'})},
      {"dex: header size 0x78", &format_dex, patched(dex, 36, le32(0x78))},
      {"dex: byte-swapped endian tag", &format_dex, patched(dex, 40, {0x12, 0x34, 0x56, 0x78})},
      {"dex: file shorter than its header", &format_dex, patched(dex, 32, le32(0x60))},
      {"apple: filler not zero", &format_apple, patched(apple, 12, {1})},
      {"apple: no entries", &format_apple, patched(apple, 24, {0, 0})},
      {"apple: entry id 0", &format_apple, patched(apple, 26, le32(0))},
      {"apple: entry inside the descriptors", &format_apple, patched(apple, 30, {0, 0, 0, 20})},
      {"class: Mach-O universal binary (2 architectures)", &format_class, patched(cls, 4, {0, 0, 0, 2})},
      {"class: Java 17 with minor version 3", &format_class, patched(cls, 4, {0, 3, 0, 61})},
      {"class: unknown constant pool tag", &format_class, patched(cls, 10, {2})},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(*c.format, c.file).end, END_REFUSED) << c.what;
}

// Where the header's length is out of reach or damaged the candidate keeps whole blocks.
TEST(HeaderLength, WithoutALengthWholeBlocks) {
  const bytes cls = load_sample("archives/Hello.class");
  const bytes chm = load_sample("archives/help.chm");
  struct plain_case {
    const char *what;
    const format_descriptor_t *format;
    bytes file;
  };
  // These headers must still be accepted, unlike those in the refusal table. The class patch
  // overwrites the length of the closing attribute, and its value exceeds the 64 KiB window in
  // either byte order. The last help file offset is 0xFFFFFFFFFFFFFFF0, so adding just 16 to it
  // would wrap to zero in 64 bits.
  const plain_case cases[] = {
      // The last attribute claims more bytes than the window holds.
      {"class cut by a huge attribute", &format_class, patched(cls, cls.size() - 6, le32(200000))},
      {"chm whose header section 0 lost its marker", &format_chm, patched(chm, 0x60, {0xFF})},
      {"chm whose header section 0 is far beyond the window", &format_chm,
       patched(chm, 0x38, {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(*c.format, c.file);
    EXPECT_NE(o.extension, "") << c.what;
    EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what;
    // Equal length and size mean nothing was trimmed: the candidate also keeps the fill that
    // follows the file.
    EXPECT_EQ(o.length, o.size) << c.what;
  }
}

} // namespace
