// Mobipocket handler: the record list of the Palm database header, the end-of-file record that
// settles the length (across a block boundary too), books without it, the creation date in both
// epochs, and refused headers.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

constexpr uint32_t created = 1765800000;

// A book whose records have the given sizes; the last one is the end-of-file record when eof.
bytes book(const std::vector<uint32_t> &sizes, bool eof, uint32_t date = created) {
  bytes h = {'S', 'a', 'm', 'p', 'l', 'e', '_', 'B', 'o', 'o', 'k', 0};
  h.resize(32, 0);
  h = h + be16(0) + be16(0) + be32(date) + be32(date) + bytes(16, 0);
  h = h + bytes{'B', 'O', 'O', 'K', 'M', 'O', 'B', 'I'} + be32(0) + be32(0);
  const uint16_t n = (uint16_t)(sizes.size() + 1);
  h = h + be16(n);
  uint32_t offset = 78 + 8u * n + 2;
  bytes records;
  for (size_t i = 0; i < sizes.size(); i++) {
    h = h + be32(offset) + be32((uint32_t)(2 * i));
    records = records + bytes(sizes[i], (uint8_t)(0x40 + i));
    offset += sizes[i];
  }
  h = h + be32(offset) + be32(2 * (uint32_t)sizes.size());
  const bytes last = eof ? bytes{0xE9, 0x8E, 0x0D, 0x0A} : bytes{0x12, 0x34, 0x56, 0x78};
  return h + bytes{0, 0} + records + last;
}

TEST(MobiWalk, EndOfFileRecordSettlesTheLength) {
  struct book_case {
    const char *what;
    bytes file;
  };
  const book_case cases[] = {
      {"small book", book({500, 300}, true)},
      // Header and list 104 bytes, records to 510: the end record crosses 512.
      {"end record across a block boundary", book({200, 206}, true)},
      {"book of several blocks", book({4096, 4096, 3000}, true)},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_mobi, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "mobi") << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " bs " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what;
        EXPECT_EQ(o.min_size, c.file.size() - 4) << c.what;
      }
}

TEST(MobiWalk, WithoutTheEndRecordTheBookRunsOn) {
  struct open_case {
    const char *what;
    bytes file;
  };
  const open_case cases[] = {
      {"another last record", book({500, 300}, false)},
      {"book cut before its end record", truncated(book({500, 3000}, true), 2000)},
  };
  for (const auto &c : cases)
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_mobi, c.file, {.fill = fill, .fill_length = 4096});
      EXPECT_EQ(o.extension, "mobi") << c.what;
      EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what;
    }
}

TEST(MobiHeader, CreationDateInBothEpochs) {
  EXPECT_EQ(run_handler(format_mobi, book({100}, true)).mtime, created);
  // Seconds from 1904: 2026-12-15 12:00 UTC is 1797336000 from 1970.
  const uint32_t from_1904 = 1797336000u + 2082844800u;
  EXPECT_EQ(run_handler(format_mobi, book({100}, true, from_1904)).mtime, 1797336000);
}

TEST(MobiHeader, DamagedHeadersAreRefused) {
  const bytes b = book({500, 300}, true);
  struct refusal_case {
    const char *what;
    bytes file;
  };
  const refusal_case cases[] = {
      {"name without its terminating zero", patched(b, 0, bytes(32, 'x'))},
      {"name with a control character", patched(b, 3, {0x07})},
      {"no records", patched(b, 76, be16(0))},
      {"record offsets going back", patched(b, 78 + 8, be32(90))},
      {"first record inside the list", patched(b, 78, be32(80))},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_mobi, c.file).end, END_REFUSED) << c.what;
}

} // namespace
