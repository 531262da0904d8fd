// SQLite handler: the page size rule and the length from the in-header database size, trusted only
// while the version-valid-for number matches the change counter.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

TEST(SqliteSample, LengthIsPageCountTimesPageSize) {
  const bytes db = load_sample("raster/notes.sqlite");
  ASSERT_EQ(db.size(), 3072u);
  for (unsigned bs : {512u, 4096u})
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_sqlite, db, {.blocksize = bs, .fill = fill});
      EXPECT_EQ(o.extension, "sqlite");
      EXPECT_EQ(o.length, db.size()) << bs << " fill " << fill;
      EXPECT_EQ(o.end, END_STOP) << harness_end_name(o.end);
    }
}

TEST(SqliteSample, StaleInHeaderSizeIsNotTrusted) {
  // A writer that did not keep the in-header size bumps the change counter without it.
  bytes db = load_sample("raster/notes.sqlite");
  write_be32(db.data(), 24, read_be32(db.data(), 92) + 1);
  const handler_outcome o = run_handler(format_sqlite, db);
  EXPECT_EQ(o.extension, "sqlite");
  EXPECT_NE(o.end, END_STOP);
  EXPECT_GT(o.length, db.size());
}

TEST(SqliteHeader, PageSizeField) {
  struct page_case {
    uint16_t field;
    uint64_t length; // 0: refused
  };
  const page_case cases[] = {
      {1, 3 * 65536ULL}, {512, 3 * 512}, {1024, 3 * 1024}, {32768, 3 * 32768},
      {0, 0},            {256, 0},       {1000, 0},        {3, 0},
  };
  for (const auto &c : cases) {
    const bytes db = patched(load_sample("raster/notes.sqlite"), 16, {(uint8_t)(c.field >> 8), (uint8_t)c.field});
    const handler_outcome o = run_handler(format_sqlite, db, {.fill_length = 200000});
    if (c.length == 0) {
      EXPECT_EQ(o.end, END_REFUSED) << c.field;
    } else {
      EXPECT_EQ(o.length, c.length) << c.field;
      EXPECT_EQ(o.end, END_STOP) << c.field;
    }
  }
}

} // namespace
