// Win32 resource files: the walk over the entries (ordinal and named types, data padded to 4 bytes)
// to the first bytes that are not an entry header, across block boundaries inside entry headers;
// the empty first entry and the first real entry that the header check asks for.
#include <gtest/gtest.h>

#include <string>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

bytes ordinal(uint16_t id) { return le16(0xFFFF) + le16(id); }
bytes utf16_name(const std::string &s) {
  bytes b;
  for (char c : s)
    b = b + le16((uint16_t)c);
  return b + le16(0);
}

// One entry: sizes, type, name, alignment, the fixed fields (data version, memory flags, language,
// version, characteristics), the data and its padding.
bytes entry(const bytes &type, const bytes &name, size_t data_size, uint16_t flags = 0x1030,
            uint16_t language = 0x0409) {
  bytes ids = type + name;
  while ((8 + ids.size()) % 4 != 0)
    ids.push_back(0);
  const bytes fixed = le32(0) + le16(flags) + le16(language) + le32(0) + le32(0);
  const uint32_t header = (uint32_t)(8 + ids.size() + fixed.size());
  bytes e = le32((uint32_t)data_size) + le32(header) + ids + fixed + bytes(data_size, 0x6B);
  while (e.size() % 4 != 0)
    e.push_back(0);
  return e;
}

const bytes empty_entry = entry(ordinal(0), ordinal(0), 0, 0, 0);

// The empty entry, an icon, a named type, a string table whose data need padding.
bytes resources() {
  return empty_entry + entry(ordinal(3), ordinal(1), 744) + entry(utf16_name("MYTYPE"), utf16_name("X"), 300) +
         entry(ordinal(6), ordinal(7), 101);
}

TEST(ResWalk, EndsAfterTheLastEntry) {
  const bytes r = resources();
  ASSERT_EQ(empty_entry.size(), 32u);
  ASSERT_EQ(r.size() % 4, 0u);
  // 12 is the smallest block for the walk; 20 splits entry headers between blocks.
  for (unsigned bs : {12u, 20u, 512u, 4096u})
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_res, r, {.blocksize = bs, .fill = fill});
      EXPECT_EQ(o.extension, "res");
      EXPECT_EQ(o.length, r.size()) << bs << " fill " << fill;
      EXPECT_EQ(o.end, END_STOP) << bs << " " << harness_end_name(o.end);
    }
  // Blocks too small for the sizes and the type: no walk.
  const handler_outcome small = run_handler(format_res, r, {.blocksize = 8, .fill_length = 2000});
  EXPECT_EQ(small.end, END_OUT_OF_DATA);
  EXPECT_EQ(small.length, small.size);
}

TEST(ResWalk, CutShortEndsAtTheLastWholeEntryHeader) {
  const bytes r = resources();
  // Cut inside the named entry's data: the walk trusts its data size and stops where the next
  // entry would start, because only zeros are there.
  const size_t named_end = 32 + 32 + 744 + 44 + 300;
  const handler_outcome o = run_handler(format_res, truncated(r, named_end - 100));
  EXPECT_EQ(o.end, END_STOP);
  EXPECT_EQ(o.length, named_end);
}

TEST(ResHeader, FirstEntriesRefuse) {
  const bytes icon = entry(ordinal(3), ordinal(1), 744);
  bytes odd_header = icon;
  write_le32(odd_header.data(), 4, 30);
  struct refusal_case {
    const char *what;
    bytes file;
  };
  const refusal_case cases[] = {
      {"empty entry with a language", patched(empty_entry + icon, 22, {0x09, 0x04})},
      {"empty entry with data version", patched(empty_entry + icon, 16, {1})},
      {"nothing after the empty entry", empty_entry + bytes(64, 0)},
      {"header size not a multiple of 4", empty_entry + odd_header},
      {"header size below 32", patched(empty_entry + icon, 36, le32(28))},
      {"type zero", patched(empty_entry + icon, 40, {0, 0})},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_res, c.file).end, END_REFUSED) << c.what;
}

} // namespace
