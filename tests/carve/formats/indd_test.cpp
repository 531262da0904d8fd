// InDesign handler: the database pages counted by the current master page, the walk over the
// contiguous objects after them (an object header across a block boundary), and refused master
// pages.
#include <gtest/gtest.h>

#include <cstring>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

bytes master(uint64_t sequence, uint32_t pages) {
  bytes m = {0x06, 0x06, 0xED, 0xF5, 0xD8, 0x1D, 0x46, 0xE5, 0xBD, 0x31, 0xEF, 0xE7, 0xFE, 0x74, 0xB7, 0x1D};
  m = m + bytes{'D', 'O', 'C', 'U', 'M', 'E', 'N', 'T', 1};
  m.resize(264, 0);
  m = m + le64(sequence) + bytes(8, 0) + le32(pages);
  m.resize(4096, 0);
  return m;
}
// A contiguous object: header (GUID, id, class, stream length, checksum), stream, trailer.
bytes object(uint32_t stream) {
  const bytes guid = {0xDE, 0x39, 0x39, 0x79, 0x51, 0x88, 0x4B, 0x6C, 0x8E, 0x63, 0xEE, 0xF8, 0xEE, 0xE0, 0xDF, 0x40};
  const bytes trailer_guid = {0xFD, 0xCE, 0xDB, 0x70, 0xF7, 0x86, 0x4B, 0x4F,
                              0xA4, 0xD3, 0xC7, 0x28, 0xB3, 0x41, 0x71, 0xDA};
  return guid + le32(7) + le32(0x201) + le32(stream) + le32(0xFFFFFFFF) + bytes(stream, 0x3C) + trailer_guid +
         bytes(16, 0x01);
}
// Two master pages (the current one first or second), one more database page, then objects.
bytes document(bool current_first, const std::vector<uint32_t> &streams) {
  bytes d = current_first ? master(5, 3) + master(4, 2) : master(4, 2) + master(5, 3);
  d = d + bytes(4096, 0x4D);
  for (uint32_t s : streams)
    d = d + object(s);
  return d;
}

TEST(InddWalk, PagesThenContiguousObjects) {
  struct walk_case {
    const char *what;
    bytes file;
  };
  const walk_case cases[] = {
      {"no objects", document(true, {})},
      {"current master second", document(false, {1000})},
      // 12288 + 64 + 950 = 13302: the second object's header crosses 13312.
      {"object header across a block boundary", document(true, {950, 200})},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_indd, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "indd") << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " bs " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what;
        EXPECT_EQ(o.min_size, 12288u) << c.what;
      }
}

TEST(InddWalk, CutShort) {
  const bytes d = document(true, {3000, 200});
  struct cut_case {
    const char *what;
    bytes file;
    uint64_t length;
  };
  const cut_case cases[] = {
      // The pages the master counts are the least the document holds.
      {"cut inside the database pages", truncated(d, 9000), 12288},
      // The first object's header gives its length; the zeros after it are no object.
      {"cut inside the first object", truncated(d, 13000), 12288 + 3064},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_indd, c.file);
    EXPECT_EQ(o.length, c.length) << c.what;
    EXPECT_EQ(o.end, END_STOP) << c.what;
  }
}

TEST(InddHeader, DamagedMasterPagesAreRefused) {
  const bytes d = document(true, {100});
  struct refusal_case {
    const char *what;
    bytes file;
  };
  const refusal_case cases[] = {
      {"byte order 3", patched(d, 24, {3})},
      {"second master page missing", patched(d, 4096, bytes(24, 0))},
      {"one database page", patched(patched(d, 280, le32(1)), 4096 + 280, le32(1))},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_indd, c.file).end, END_REFUSED) << c.what;
}

} // namespace
