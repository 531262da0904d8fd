// The result list keeps a compact copy of each finished candidate: every field a reader needs, and
// the name whole, whatever its length.
#include <algorithm>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "carve/result_list.h"

namespace {

TEST(ResultList, KeepsWhatReadersNeedFromTheWorkingRecord) {
  static const char jpg[] = "jpg";
  format_stats_t stats{3, 4, nullptr};
  struct name_case {
    std::string name;
    const char *extension;
  };
  const name_case cases[] = {
      {"0000007.jpg", jpg},
      {"f0000009", ""},                 // empty extension
      {"f0000010", nullptr},            // none at all
      {"", jpg},                        // not named
      {std::string(2047, 'n'), jpg},    // the longest name a working record holds
  };
  result_list_t list;
  carve_record_t *rec = new carve_record_t{};
  uint64_t k = 0;
  for (const name_case &c : cases) {
    reset_carve_record(rec);
    c.name.copy(rec->name, c.name.size());
    rec->name[c.name.size()] = '\0';
    rec->extension = c.extension;
    rec->stats = &stats;
    rec->blocks.start = 4096 * ++k;
    rec->size = 1000 * k;
    rec->expected_size = 10 * k;
    rec->mtime = -(int64_t)k;
    rec->blocksize = 512;
    rec->file_check = FILE_CHECK_JPG_MPF;
    result_list_append(&list, rec);
    // The working record goes on to the next candidate; the copy must not follow it.
    std::fill(std::begin(rec->name), std::end(rec->name), 'x');
  }
  delete rec;
  k = 0;
  for (const carve_result_t *r = result_list_first(&list); r != nullptr; r = result_list_next(r), k++) {
    ASSERT_LT(k, std::size(cases));
    const name_case &c = cases[k];
    EXPECT_EQ(std::string(r->name), c.name) << k;
    EXPECT_EQ(r->extension, c.extension) << k;
    EXPECT_EQ(r->stats, &stats);
    EXPECT_EQ(r->start, 4096 * (k + 1));
    EXPECT_EQ(r->size, 1000 * (k + 1));
    EXPECT_EQ(r->expected_size, 10 * (k + 1));
    EXPECT_EQ(r->mtime, -(int64_t)(k + 1));
    EXPECT_EQ(r->blocksize, 512u);
    EXPECT_EQ(r->file_check, FILE_CHECK_JPG_MPF);
  }
  EXPECT_EQ(k, std::size(cases));
  EXPECT_EQ(result_list_free(&list), std::size(cases));
  EXPECT_EQ(result_list_first(&list), nullptr);
}

TEST(ResultList, ResultsMadeFromFields) {
  result_list_t list;
  const std::string long_name(4000, 'a'); // beyond any fixed buffer
  carve_result_fields f;
  f.name = long_name.c_str();
  f.extension = "txt";
  f.start = 512;
  f.size = 7;
  result_list_append(&list, f);
  f.name = nullptr; // an empty name
  result_list_append(&list, f);
  const carve_result_t *a = result_list_first(&list);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::string(a->name), long_name);
  EXPECT_STREQ(a->extension, "txt");
  EXPECT_EQ(a->start, 512u);
  EXPECT_EQ(a->size, 7u);
  EXPECT_EQ(a->expected_size, 0u);
  EXPECT_EQ(a->stats, nullptr);
  const carve_result_t *b = result_list_next(a);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->name, "");
  EXPECT_EQ(result_list_next(b), nullptr);
  EXPECT_EQ(list.tail, b);
  EXPECT_EQ(result_list_free(&list), 2u);
}

} // namespace
