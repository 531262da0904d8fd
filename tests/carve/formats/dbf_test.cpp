// dBase III tables: the length from the header and record lengths with the optional end-of-file
// byte, and the header rules that keep a lone 03 byte from opening candidates.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

struct field {
  std::string name;
  char type;
  uint8_t length;
  uint8_t decimals;
};

// A table with the given columns and `records` records of digits and letters; `eof` adds the 1A.
bytes dbf_table(const std::vector<field> &fields, uint32_t records, bool eof) {
  uint16_t record_length = 1;
  for (const field &f : fields)
    record_length += f.length;
  const uint16_t header_length = (uint16_t)(32 + 32 * fields.size() + 1);
  bytes t = {0x03, 124, 5, 17};
  t = t + le32(records) + le16(header_length) + le16(record_length) + bytes(20, 0);
  for (const field &f : fields) {
    bytes d(32, 0);
    std::copy(f.name.begin(), f.name.end(), d.begin());
    d[11] = (uint8_t)f.type;
    d[16] = f.length;
    d[17] = f.decimals;
    t = t + d;
  }
  t.push_back(0x0D);
  for (uint32_t r = 0; r < records; r++) {
    t.push_back(r % 7 == 3 ? '*' : ' ');
    for (const field &f : fields)
      for (unsigned i = 0; i < f.length; i++)
        t.push_back(f.type == 'N' || f.type == 'D' ? (uint8_t)('0' + (r + i) % 10) : (uint8_t)('A' + (r + i) % 26));
  }
  if (eof)
    t.push_back(0x1A);
  return t;
}

const std::vector<field> columns = {{"NAME", 'C', 20, 0}, {"PRICE", 'N', 8, 2}, {"PAID", 'L', 1, 0}, {"DAY", 'D', 8, 0}};

TEST(DbfLength, SampleFromShapeTools) {
  const bytes sample = load_sample("documents/people.dbf");
  for (unsigned bs : {512u, 4096u}) {
    const handler_outcome o = run_handler(format_dbf, sample, {.blocksize = bs, .fill = FILL_RANDOM});
    EXPECT_EQ(o.extension, "dbf");
    EXPECT_EQ(o.mtime, local_time_of(1995, 7, 26, 0, 0, 0)); // the date the tools write
    EXPECT_EQ(o.length, sample.size()) << bs;
    EXPECT_EQ(o.end, END_STOP) << bs;
  }
}

TEST(DbfLength, RecordsThenOptionalEndOfFileByte) {
  // 38-byte records: 2000 of them end beyond the 64 KiB the header check sees, so the data check
  // reads the byte after the records; the header length is 161.
  struct table_case {
    uint32_t records;
    bool eof;
  };
  const table_case cases[] = {{3, true}, {3, false}, {0, true}, {2000, true}, {2000, false}, {1720, true}};
  for (const auto &c : cases) {
    const bytes table = dbf_table(columns, c.records, c.eof);
    ASSERT_EQ(table.size(), 161u + 38u * c.records + (c.eof ? 1 : 0));
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        // Random fill that happens to start with 1A would read as the end-of-file byte.
        bytes file = table;
        if (!c.eof)
          file.push_back(0x55);
        const handler_outcome o = run_handler(format_dbf, file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "dbf");
        EXPECT_EQ(o.length, table.size()) << c.records << " " << c.eof << " " << bs;
        EXPECT_EQ(o.end, END_STOP) << c.records << " " << bs << " " << harness_end_name(o.end);
      }
  }
}

TEST(DbfLength, EndOfFileByteInTheBlockAfterTheRecords) {
  // 37-byte records: the first count past 64 KiB whose records end on a 512-byte boundary, so the
  // 1A is the first byte of the next block.
  const std::vector<field> odd = {{"NAME", 'C', 19, 0}, {"PRICE", 'N', 8, 2}, {"PAID", 'L', 1, 0}, {"DAY", 'D', 8, 0}};
  uint32_t records = 1800;
  while ((161 + 37 * records) % 512 != 0)
    records++;
  for (bool eof : {true, false}) {
    const bytes table = dbf_table(odd, records, eof);
    const handler_outcome o = run_handler(format_dbf, table, {.blocksize = 512, .fill = FILL_RANDOM});
    EXPECT_EQ(o.length, table.size()) << eof;
    EXPECT_EQ(o.end, END_STOP) << eof;
  }
}

TEST(DbfHeader, RefusesDamagedHeaders) {
  const bytes table = dbf_table(columns, 5, true);
  std::mt19937 rng(7);
  bytes noise(400);
  for (auto &b : noise)
    b = (uint8_t)rng();
  struct damage_case {
    const char *what;
    bytes file;
  };
  const damage_case cases[] = {
      {"month 13", patched(table, 2, {13})},
      {"day 0", patched(table, 3, {0})},
      {"reserved byte 12", patched(table, 12, {1})},
      {"transaction flag 2", patched(table, 14, {2})},
      {"multi-user bytes", patched(table, 20, {9})},
      {"reserved byte 31", patched(table, 31, {1})},
      {"record length one short", patched(table, 10, le16(37))},
      {"header length not 33 + 32 n", patched(table, 8, le16(170))},
      {"terminator missing", patched(table, 160, {0x20})},
      {"unknown field type", patched(table, 32 + 11, {'Q'})},
      {"name starting with a digit", patched(table, 32, {'1'})},
      {"name with a space", patched(table, 33, {' '})},
      {"name of 11 characters", patched(table, 32, bytes_of("ABCDEFGHIJK"))},
      {"logical field of 2 bytes", patched(table, 32 * 3 + 16, {2})},
      {"date field of 6 bytes", patched(table, 32 * 4 + 16, {6})},
      {"numeric decimals above length", patched(table, 32 * 2 + 17, {9})},
      {"first record flag", patched(table, 161, {'#'})},
      {"random bytes after 03", bytes{0x03} + noise},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_dbf, c.file).end, END_REFUSED) << c.what;
  EXPECT_EQ(run_handler(format_dbf, table).extension, "dbf");
}

TEST(DbfHeader, RandomBlocksOpeningWith03AreRefused) {
  std::mt19937 rng(20261215);
  unsigned accepted = 0;
  for (int n = 0; n < 5000; n++) {
    bytes block(512);
    for (auto &b : block)
      b = (uint8_t)rng();
    block[0] = 0x03;
    accepted += run_handler(format_dbf, block, {.fill_length = 0, .search_headers = false}).end != END_REFUSED;
  }
  EXPECT_EQ(accepted, 0u);
}

} // namespace
