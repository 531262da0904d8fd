// Zope FileStorage handler: the transaction walk (increasing ids, the repeated record length) to
// the end of the last whole transaction, across block boundaries and before random bytes, a
// transaction cut short, and refused first transactions.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// A transaction of id tid with user "zope", description "commit" and data bytes of records.
bytes transaction(uint64_t tid, size_t data, char status = ' ') {
  const uint64_t length = 23 + 4 + 6 + data;
  return be64(tid) + be64(length) + bytes{(uint8_t)status} + be16(4) + be16(6) + be16(0) +
         bytes{'z', 'o', 'p', 'e', 'c', 'o', 'm', 'm', 'i', 't'} + bytes(data, 0x61) + be64(length);
}
// A storage whose transactions hold the given data sizes.
bytes storage(const std::vector<size_t> &sizes) {
  bytes s = {'F', 'S', '2', '1'};
  uint64_t tid = 0x03E0000000000000ULL;
  for (size_t n : sizes)
    s = s + transaction(tid += 0x1000, n);
  return s;
}

TEST(FsWalk, EndOfTheLastTransaction) {
  struct walk_case {
    const char *what;
    bytes file;
  };
  const walk_case cases[] = {
      {"a few transactions", storage({100, 2000, 50})},
      // A transaction takes 41 bytes and its data: the second one's 23-byte header starts at 500.
      {"transaction header across a block boundary", storage({455, 10, 10})},
      // The first repeated length starts at 4 + 33 + 471 = 508.
      {"repeated length across a block boundary", storage({471, 10})},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_fs, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "fs") << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " bs " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what;
      }
}

TEST(FsWalk, EmptyStorage) {
  // The magic alone, followed by zeros: nothing but the 4 bytes. Followed by random bytes, it is
  // refused like any damaged first transaction.
  const handler_outcome o = run_handler(format_fs, storage({}));
  EXPECT_EQ(o.length, 4u);
  EXPECT_EQ(o.end, END_STOP);
  EXPECT_EQ(run_handler(format_fs, storage({}), {.fill = FILL_RANDOM}).end, END_REFUSED);
}

TEST(FsWalk, CutShortOrDamagedTransactions) {
  const bytes s = storage({100, 200, 300});
  // Transactions at 4, 145, 386; the file ends at 727.
  struct damage_case {
    const char *what;
    bytes file;
    uint64_t length;
  };
  const damage_case cases[] = {
      {"cut inside the last transaction", truncated(s, 600), 386},
      {"third transaction id not above the second's", patched(s, 386, be64(1)), 386},
      {"second repeated length wrong", patched(s, 386 - 8, be64(7)), 145},
      {"third transaction in progress", patched(s, 386 + 16, {'c'}), 386},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_fs, c.file);
    EXPECT_EQ(o.length, c.length) << c.what;
    EXPECT_EQ(o.end, END_STOP) << c.what;
  }
}

TEST(FsHeader, DamagedFirstTransactionsAreRefused) {
  const bytes s = storage({100});
  struct refusal_case {
    const char *what;
    bytes file;
  };
  const refusal_case cases[] = {
      {"status 'x'", patched(s, 4 + 16, {'x'})},
      {"length below its strings", patched(s, 4 + 8, be64(20))},
      {"length of 2^48", patched(s, 4 + 8, be64(1ULL << 48))},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_fs, c.file).end, END_REFUSED) << c.what;
}

} // namespace
