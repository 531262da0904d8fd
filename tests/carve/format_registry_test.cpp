/*
 * Checks the index that decides which header checks run on a block, from how signatures are
 * ordered and bucketed to which format a search returns, along with two small helpers for the
 * carve record. A built_index points registering at its definitions and starts a build, which
 * calls back register_defs to add one test_check per definition. Searches then leave a trace in
 * calls, and accept_value picks the check that says yes. The tests share these globals, so a test
 * has to set what it relies on before searching.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "carve/carve_session.h"
#include "carve/format_registry.h"
#include "support/log_capture.h"
#include "disk/engine_alloc.h"

namespace {

// Test formats register what the test puts in `pending_checks`.
struct check_def {
  unsigned offset;
  std::vector<uint8_t> value;
};
// Set only while built_index runs its build, because a register callback receives nothing but
// stats.
std::vector<check_def> *registering = nullptr;
std::vector<unsigned> calls; // which test check ran, in order
int accept_value = 0;        // check id that accepts, 0 = none

// A plain function pointer carries no context, so the id is a template argument and each check is
// a function of its own. The accepting check resets the record before filling it in.
template <int Id> int test_check(const uint8_t *, unsigned, unsigned, const carve_record_t *, carve_record_t *r) {
  calls.push_back(Id);
  if (Id != accept_value)
    return 0;
  reset_carve_record(r);
  r->extension = "tst";
  return 1;
}

// Index 0 gives the check with id 1. i must be below 5, so a test can define at most five checks.
header_check_fn check_for(unsigned i) {
  static const header_check_fn fns[] = {test_check<1>, test_check<2>, test_check<3>, test_check<4>, test_check<5>};
  return fns[i];
}

void register_defs(format_stats_t *stats) {
  for (unsigned i = 0; i < registering->size(); i++) {
    const check_def &c = (*registering)[i];
    add_header_check(c.offset, c.value.data(), (unsigned)c.value.size(), check_for(i), stats);
  }
}

const format_descriptor_t test_format = {"tst", "test format", 0, 0, 1, 1, register_defs};
const format_descriptor_t other_format = {"oth", "other format", 0, 0, 1, 1, nullptr};

struct built_index {
  // Owns the signature bytes handed to add_header_check; as a member it is still there when the
  // destructor frees the index.
  std::vector<check_def> defs;
  carve_session *session = carve_session_new();
  format_stats_t *stats = nullptr;
  explicit built_index(std::vector<check_def> s) : defs(std::move(s)) {
    registering = &defs;
    // other_format registers nothing and comes first, so test_format's statistics are stats[1] and
    // a search that merely returned the first entry would fail the tests.
    format_enable_t list[] = {{1, &other_format}, {1, &test_format}, {0, nullptr}};
    stats = build_format_stats(session, list);
    registering = nullptr;
  }
  ~built_index() {
    free_format_index(session);
    eng_free(stats);
    carve_session_free(session);
  }
  format_stats_t *search(const std::vector<uint8_t> &block, unsigned size, carve_record_t *rec) const {
    return search_header_index(session, block.data(), size, 0, nullptr, rec);
  }
  const check_table_t *tables() const { return format_index_tables(session); }
};

// Signature bytes of a bucket, in order.
std::vector<std::vector<uint8_t>> bucket(const check_table_t *t, uint8_t byte) {
  std::vector<std::vector<uint8_t>> out;
  for (const header_check_t *c = t->buckets[byte]; c; c = c->next)
    out.emplace_back(c->value, c->value + c->length);
  return out;
}

std::vector<unsigned> table_offsets(const built_index &ix) {
  std::vector<unsigned> out;
  for (const check_table_t *t = ix.tables(); t; t = t->next)
    out.push_back(t->offset);
  return out;
}

TEST(HeaderCompare, Rules) {
  const uint8_t pk[] = {0x50, 0x4B, 0x03, 0x04};
  const uint8_t pk2[] = {0x50, 0x4B};
  const uint8_t qq[] = {0x51};
  struct cmp_case {
    const char *what;
    header_check_t a, b;
    int sign;
  };
  // In a row, the value is followed by its length and offset. The rules apply in this order:
  // length 0 comes first, even at offset 50; then the smaller offset, even with larger bytes (51
  // at 0 before 50 at 2); then the bytes; and if one value begins the other, the longer one.
  const cmp_case cases[] = {
      {"length 0 first", {nullptr, nullptr, pk, 0, 50, nullptr, nullptr}, {nullptr, nullptr, pk, 4, 0, nullptr, nullptr}, -1},
      {"smaller offset first", {nullptr, nullptr, qq, 1, 0, nullptr, nullptr}, {nullptr, nullptr, pk, 4, 2, nullptr, nullptr}, -1},
      {"bytes decide", {nullptr, nullptr, pk, 4, 0, nullptr, nullptr}, {nullptr, nullptr, qq, 1, 0, nullptr, nullptr}, -1},
      {"longer prefix first", {nullptr, nullptr, pk, 4, 0, nullptr, nullptr}, {nullptr, nullptr, pk2, 2, 0, nullptr, nullptr}, -1},
      {"equal", {nullptr, nullptr, pk2, 2, 0, nullptr, nullptr}, {nullptr, nullptr, pk, 2, 0, nullptr, nullptr}, 0},
  };
  for (const auto &c : cases) {
    const int r = compare_header_checks(&c.a, &c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.what;
    // Swapping the arguments must flip the sign, as a sort needs; only the sign counts, not the
    // size of the result.
    const int back = compare_header_checks(&c.b, &c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.what;
  }
}

TEST(HeaderIndex, PrefixSignaturesShareABucketLongerFirst) {
  // Registered short first, so the order found below cannot come from registration. Longer first
  // lets the more specific check run before the one it begins with.
  built_index ix({{0, {0x50, 0x4B}}, {0, {0x50, 0x4B, 0x03, 0x04}}});
  ASSERT_EQ(table_offsets(ix), std::vector<unsigned>{0});
  EXPECT_EQ(bucket(ix.tables(), 0x50),
            (std::vector<std::vector<uint8_t>>{{0x50, 0x4B, 0x03, 0x04}, {0x50, 0x4B}}));
  EXPECT_EQ(ix.stats[0].format, &other_format);
  EXPECT_EQ(ix.stats[1].format, &test_format);
  // The array follows the order of the enabled list and ends with a null format.
  EXPECT_EQ(ix.stats[2].format, nullptr);
}

TEST(HeaderIndex, CheckIndexedUnderALaterTable) {
  // The offset-10 check is indexed first (largest first) and makes the table; the 4-byte check at
  // offset 8 covers byte 10, so it goes into that table's bucket of its third byte.
  built_index ix({{8, {0xA0, 0xA1, 0xA2, 0xA3}}, {10, {0x77}}});
  ASSERT_EQ(table_offsets(ix), std::vector<unsigned>{10});
  EXPECT_EQ(bucket(ix.tables(), 0xA2), (std::vector<std::vector<uint8_t>>{{0xA0, 0xA1, 0xA2, 0xA3}}));
  EXPECT_EQ(bucket(ix.tables(), 0x77), (std::vector<std::vector<uint8_t>>{{0x77}}));
}

TEST(HeaderIndex, TablesInOffsetOrderZeroLengthLast) {
  built_index ix({{257, {'u', 's'}}, {0, {0xFF, 0xD8}}, {32768, {1, 'C'}}, {4, {}}});
  // The length-0 check at offset 4 is not sorted in by offset: its table comes after the one for
  // 32768.
  EXPECT_EQ(table_offsets(ix), (std::vector<unsigned>{0, 257, 32768, 4}));
  const check_table_t *last = ix.tables()->next->next->next;
  ASSERT_NE(last->buckets[0], nullptr);
  EXPECT_EQ(last->buckets[0]->length, 0u);
}

TEST(HeaderIndex, SearchComparesBytesAndFirstAcceptWins) {
  built_index ix({{0, {0x10, 0x20}}, {0, {0x10, 0x20, 0x30}}, {2, {0x30}}, {3, {}}});
  std::vector<uint8_t> block(65536);
  block[0] = 0x10;
  block[1] = 0x20;
  block[2] = 0x31; // the 3-byte check does not match; the 2-byte one does
  carve_record_t rec{};
  calls.clear();
  accept_value = 0;
  EXPECT_EQ(ix.search(block, (unsigned)block.size(), &rec), nullptr);
  // Check ids follow the registration order: 1 = 10 20, 2 = 10 20 30, 3 = [2] 30, 4 = [3] length 0.
  EXPECT_EQ(calls, (std::vector<unsigned>{1, 4}));
  // Now check 2 matches as well and accepts, which ends the search: 1, 3 and 4 also match but do
  // not run.
  block[2] = 0x30;
  calls.clear();
  accept_value = 2;
  EXPECT_EQ(ix.search(block, (unsigned)block.size(), &rec), &ix.stats[1]);
  EXPECT_EQ(calls, (std::vector<unsigned>{2}));
  EXPECT_EQ(rec.stats, &ix.stats[1]);
  // The length-0 check sits in bucket 0 of its table: it runs only on a zero byte there.
  block[0] = block[2] = 0;
  // A nonzero byte at offset 3 keeps the length-0 check from running, and the zeros before it rule
  // out the other three.
  block[3] = 1;
  calls.clear();
  accept_value = 0;
  ix.search(block, (unsigned)block.size(), &rec);
  EXPECT_TRUE(calls.empty());
  block[3] = 0;
  ix.search(block, (unsigned)block.size(), &rec);
  EXPECT_EQ(calls, (std::vector<unsigned>{4}));
}

TEST(HeaderIndex, ChecksBeyondTheBufferAreSkipped) {
  built_index ix({{100, {0x55, 0x66}}});
  std::vector<uint8_t> block(200);
  block[100] = 0x55;
  block[101] = 0x66;
  carve_record_t rec{};
  calls.clear();
  accept_value = 1;
  // The signature ends at 100 + 2 = 102, so a size of 102 just fits and 101 is one byte short,
  // although the block itself holds both bytes.
  EXPECT_NE(ix.search(block, 102, &rec), nullptr);
  calls.clear();
  EXPECT_EQ(ix.search(block, 101, &rec), nullptr);
  EXPECT_TRUE(calls.empty());
}

TEST(BuildFormatStats, NothingEnabled) {
  log_capture log(LOG_ALL_LEVELS);
  carve_session *session = carve_session_new();
  format_enable_t list[] = {{0, &test_format}, {0, &other_format}, {0, nullptr}};
  format_stats_t *stats = build_format_stats(session, list);
  // With no format enabled the array holds just its end mark.
  EXPECT_EQ(stats[0].format, nullptr);
  EXPECT_EQ(format_index_tables(session), nullptr);
  EXPECT_TRUE(log.has("0 first-level signatures enabled\n"));
  free_format_index(session);
  eng_free(stats);
  carve_session_free(session);
}

TEST(BuildFormatStats, CountsIndexedChecks) {
  log_capture log(LOG_ALL_LEVELS);
  // Must follow log_capture, since the count is logged during the build, inside this constructor.
  built_index ix({{0, {1}}, {0, {2}}, {5, {3}}});
  EXPECT_TRUE(log.has("3 first-level signatures enabled\n"));
}

TEST(BuildFormatStats, EachSessionSearchesOnlyItsOwnChecks) {
  built_index a(std::vector<check_def>{{0, {0xAA}}});
  built_index b({{0, {0xBB}}, {4, {0xCC}}});
  EXPECT_EQ(table_offsets(a), std::vector<unsigned>{0});
  EXPECT_EQ(table_offsets(b), (std::vector<unsigned>{0, 4}));
  std::vector<uint8_t> block(64);
  carve_record_t rec{};
  // The first check of both indexes has id 1, so either may accept; which one does depends on the
  // bytes alone, and the result points into the searched index's own stats.
  accept_value = 1;
  block[0] = 0xBB;
  calls.clear();
  EXPECT_EQ(a.search(block, 64, &rec), nullptr);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(b.search(block, 64, &rec), &b.stats[1]);
  block[0] = 0xAA;
  EXPECT_EQ(a.search(block, 64, &rec), &a.stats[1]);
  EXPECT_EQ(b.search(block, 64, &rec), nullptr);
}

TEST(BuildFormatStats, RegistrationOutsideABuildIsIgnored) {
  log_capture log(LOG_ALL_LEVELS);
  format_stats_t stats{};
  add_header_check(0, "XY", 2, check_for(0), &stats);
  EXPECT_TRUE(log.has("add_header_check outside build_format_stats: signature ignored\n"));
  // The next build of a session does not pick it up.
  built_index ix(std::vector<check_def>{});
  // This build registered nothing, so a table here could only come from the stray XY.
  EXPECT_EQ(ix.tables(), nullptr);
}

TEST(CarveRecord, ResetKeepsBlocksize) {
  carve_record_t r{};
  std::strcpy(r.name, "x.jpg");
  r.blocksize = 4096;
  r.size = 10;
  r.expected_size = 11;
  r.min_size = 12;
  r.error_offset = 13;
  r.mtime = 14;
  r.extension = "jpg";
  r.file_check = FILE_CHECK_JPG;
  r.data_check = data_check_size;
  r.blocks.start = 99;
  r.blocks.data = 1;
  reset_carve_record(&r);
  EXPECT_EQ(r.name[0], '\0');
  EXPECT_EQ(r.blocksize, 4096u);
  // The values set above are small and positive, so one left uncleared would make the sum nonzero.
  EXPECT_EQ(r.size + r.expected_size + r.min_size + r.error_offset + (uint64_t)r.mtime + r.blocks.start, 0u);
  EXPECT_EQ(r.extension, nullptr);
  EXPECT_EQ(r.data_check, nullptr);
  EXPECT_EQ(r.file_check, FILE_CHECK_NONE);
  EXPECT_EQ(r.blocks.data, 0);
}

TEST(DataCheckSize, StopsOnceTheNewestBlockReachesTheSize) {
  struct size_case {
    uint64_t size, expected;
    int result;
  };
  // Of the 1024-byte buffer, 512 bytes count as the newest block, not yet included in size. The
  // check stops once size + 512 >= expected_size: with size 4096 the sum is 4608, which stops for
  // 4608 and goes on for 4609.
  const size_case cases[] = {{0, 500, DATA_STOP}, {0, 1000, DATA_CONTINUE}, {0, 512, DATA_STOP}, {0, 513, DATA_CONTINUE},
                             {4096, 4608, DATA_STOP}, {4096, 4609, DATA_CONTINUE}};
  uint8_t buf[1024] = {};
  for (const auto &c : cases) {
    carve_record_t r{};
    r.size = c.size;
    r.expected_size = c.expected;
    EXPECT_EQ(data_check_size(buf, 1024, &r), c.result) << c.size << " " << c.expected;
  }
}

} // namespace
