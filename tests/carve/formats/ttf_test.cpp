// TrueType handler: the table directory's derived fields and the length from the furthest table,
// rounded to the 4-byte table alignment.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// Builds fonts in memory with font() and runs them through run_handler(). A list of tables in file
// order becomes header, directory and data, so each test knows the exact size to expect. The
// length test compares that size at several block sizes and fills; the header test changes one
// field of an accepted font with patched() and expects a refusal.
struct table {
  const char *tag;
  uint32_t length;
};

// A font whose tables follow the directory in the given order, each 4-byte aligned; the last one
// padded only when pad_last is true.
bytes font(const std::vector<table> &tables, bool pad_last = true) {
  const unsigned n = (unsigned)tables.size();
  unsigned power = 1, log2 = 0;
  // The search fields follow from the largest power of two not above n: 3 tables give power 2 and
  // log2 1, so searchRange is 32, entrySelector 1 and rangeShift 16.
  while (power * 2 <= n) {
    power *= 2;
    log2++;
  }
  bytes f = be32(0x00010000) + be16(n) + be16(16 * power) + be16(log2) + be16(16 * n - 16 * power);
  uint32_t offset = 12 + 16 * n;
  bytes body;
  for (size_t i = 0; i < tables.size(); i++) {
    f = f + bytes(tables[i].tag, tables[i].tag + 4) + be32(0x12345678) + be32(offset) + be32(tables[i].length);
    bytes data(tables[i].length, (uint8_t)(0x40 + i));
    if (pad_last || i + 1 < tables.size())
      data.resize((data.size() + 3) / 4 * 4, 0);
    body = body + data;
    offset += (uint32_t)data.size();
  }
  return f + body;
}

TEST(TtfLength, FurthestTableRoundedToFour) {
  struct length_case {
    const char *what;
    bytes file;
    uint64_t length;
  };
  const bytes small = font({{"OS/2", 86}, {"cmap", 300}, {"glyf", 5001}, {"head", 54}});
  const bytes large = font({{"cmap", 100}, {"glyf", 90001}, {"loca", 402}, {"name", 999}});
  // The unpadded font holds 12 + 32 + 12 + 1001 = 1057 bytes, yet 1060 are expected: the end of
  // the last table is rounded up too, and the 3 missing bytes come from the fill.
  const length_case cases[] = {
      {"small font", small, small.size()},
      {"font past 64 KiB", large, large.size()},
      {"last table unpadded", font({{"cmap", 10}, {"glyf", 1001}}, false), 12 + 32 + 12 + 1004},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_ttf, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "ttf") << c.what;
        EXPECT_EQ(o.length, c.length) << c.what << " " << bs;
        EXPECT_EQ(o.end, END_STOP) << c.what;
      }
}

TEST(TtfHeader, DirectoryIsChecked) {
  const bytes good = font({{"cmap", 300}, {"glyf", 500}, {"head", 54}});
  struct header_case {
    const char *what;
    size_t offset;
    bytes value;
  };
  // With 3 tables the directory ends at 60, and bytes 20 to 23 hold the first table's offset: 20
  // points back into the directory, while 62 lies behind it but is no multiple of 4.
  const header_case cases[] = {
      {"searchRange", 6, {0, 48}},
      {"entrySelector", 8, {0, 2}},
      {"rangeShift", 10, {0, 0}},
      {"no tables", 4, {0, 0}},
      {"tag with a control byte", 12, {0x01}},
      {"table inside the directory", 12 + 8, {0, 0, 0, 20}},
      {"unaligned table", 12 + 8, {0, 0, 0, 62}},
  };
  EXPECT_EQ(run_handler(format_ttf, good).extension, "ttf");
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_ttf, patched(good, c.offset, c.value)).end, END_REFUSED) << c.what;
}

} // namespace
