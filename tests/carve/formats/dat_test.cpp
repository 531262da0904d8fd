// The .dat member: the browser cache index with its length at 28, and the account-data tags that
// are recognised by signature alone.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// An index: signature with its zero byte, length, hash table offset, block count, then filler.
bytes url_cache(uint32_t length, uint32_t hash_table = 0x5000) {
  bytes b = bytes_of("Client UrlCache MMF Ver 5.2") + bytes{0} + le32(length) + le32(hash_table) + le32(0x100);
  b.resize(length, 0x41);
  return b;
}

TEST(DatIndex, LengthFromTheHeader) {
  for (uint32_t length : {0x8000u, 0x14000u, 0x20000u})
    for (unsigned bs : {512u, 4096u}) {
      const bytes file = url_cache(length);
      const handler_outcome o = run_handler(format_dat, file, {.blocksize = bs, .fill = FILL_RANDOM});
      EXPECT_EQ(o.extension, "dat");
      EXPECT_EQ(o.length, length) << bs;
      EXPECT_EQ(o.end, END_STOP) << bs;
    }
}

TEST(DatIndex, RefusesImpossibleLengths) {
  struct damage_case {
    const char *what;
    bytes file;
  };
  const damage_case cases[] = {
      {"length below one page", patched(url_cache(0x8000), 28, le32(1000))},
      {"no hash table", url_cache(0x8000, 0)},
      {"hash table past the end", url_cache(0x8000, 0x8000)},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_dat, c.file).end, END_REFUSED) << c.what;
}

TEST(DatAccountData, TagsGiveCandidatesOfUnknownLength) {
  struct tag_case {
    const char *what;
    bytes file;
  };
  const tag_case cases[] = {
      {"NFPKDDAT at 4", bytes(4, 1) + bytes_of("NFPKDDAT") + bytes(2000, 7)},
      {"NFPKDDAT at 10", bytes(10, 1) + bytes_of("NFPKDDAT") + bytes(2000, 7)},
      {"30 7E and six zeros", bytes{0x30, 0x7E, 0, 0, 0, 0, 0, 0} + bytes(2000, 7)},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_dat, c.file, {.fill_length = 0});
    EXPECT_EQ(o.extension, "dat") << c.what;
    EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what;
  }
}

} // namespace
