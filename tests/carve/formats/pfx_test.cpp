// PKCS #12 handler: the length from the outer DER sequence of a store written by openssl, and the
// refusal of stores whose leading DER fields are damaged.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// Runs an openssl store through format_pfx, whole and cut to 1500 bytes, and expects the full
// store size both times, because the length comes from the leading DER field and not from the
// bytes present. Random fill follows the data and must not alter that. The second test patches
// single fields near the start of the same store and expects a refusal for each.
TEST(PfxHeader, LengthFromTheOuterSequence) {
  const bytes store = load_sample("records/store.pfx");
  struct length_case {
    const char *what;
    bytes file;
    uint64_t length;
  };
  const length_case cases[] = {
      {"openssl store", store, store.size()},
      {"store cut short", truncated(store, 1500), store.size()},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u}) {
      const handler_outcome o = run_handler(format_pfx, c.file, {.blocksize = bs, .fill = FILL_RANDOM});
      EXPECT_EQ(o.extension, "pfx") << c.what;
      EXPECT_EQ(o.length, c.length) << c.what << " bs " << bs;
      EXPECT_EQ(o.end, END_STOP) << c.what;
    }
}

TEST(PfxHeader, DamagedFieldsAreRefused) {
  const bytes store = load_sample("records/store.pfx");
  struct refusal_case {
    const char *what;
    bytes file;
  };
  // The offsets fit the layout of this sample: the outer length is two bytes at offset 2, so 01 00
  // there states 256 bytes, fewer than the content needs. A sample with another length form would
  // shift the later fields.
  const refusal_case cases[] = {
      {"version 2", patched(store, 6, {2})},
      {"outer sequence with a one-byte length form", patched(store, 1, {0x81})},
      {"outer length below the content's", patched(store, 2, {0x01, 0x00})},
      {"content not explicitly tagged", patched(store, 22, {0x04})},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_pfx, c.file).end, END_REFUSED) << c.what;
}

} // namespace
