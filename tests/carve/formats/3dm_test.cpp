// openNURBS 3D models: the chunk walk from the comment block to the end-of-file chunk, with 32-bit
// chunk lengths (versions up to 4) and 64-bit ones (version 50 on), and the header rules.
#include <gtest/gtest.h>

#include <string>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

struct model {
  unsigned version;
  bytes b;
  // A chunk: type code, length (4 or 8 bytes by version), body.
  void chunk(uint32_t type, const bytes &body) {
    b = b + le32(type) + (version >= 50 ? le64(body.size()) : le32((uint32_t)body.size())) + body;
  }
  // A short chunk: its length field holds a value and no body follows.
  void short_chunk(uint32_t type, uint32_t value) {
    b = b + le32(type) + (version >= 50 ? le64(value) : le32(value));
  }
};

std::string version_field(unsigned v) {
  std::string s = std::to_string(v);
  return std::string(8 - s.size(), ' ') + s;
}

// A model: header, comment block of comment_size bytes, three tables, the end-of-file chunk
// holding the file length.
bytes model_file(unsigned version, size_t comment_size, size_t table_size = 3000) {
  model m{version, bytes_of("3D Geometry File Format " + version_field(version))};
  m.chunk(0x00000001, bytes(comment_size, 'c'));
  m.chunk(0x10000014, bytes(200, 0x11));     // properties
  m.chunk(0x10000015, bytes(table_size, 0x22)); // settings
  m.short_chunk(0x80000000 | 0x10000016, 7);
  m.chunk(0x10000012, bytes(table_size * 3, 0x33)); // objects
  const size_t end_chunk = version >= 50 ? 20 : 12;
  const uint64_t total = m.b.size() + end_chunk;
  m.chunk(0x00007FFF, version >= 50 ? le64(total) : le32((uint32_t)total));
  return m.b;
}

TEST(ThreeDmWalk, EndsAtTheEndOfFileChunk) {
  struct model_case {
    const char *what;
    bytes file;
  };
  const model_case cases[] = {
      {"version 2", model_file(2, 100)},
      {"version 4", model_file(4, 100)},
      {"version 50", model_file(50, 100)},
      {"version 70, larger than 64 KiB", model_file(70, 100, 30000)},
      // The comment ends 5 bytes before 512: the next chunk header straddles the block boundary.
      {"chunk header split, 32-bit lengths", model_file(4, 512 - 5 - 40)},
      {"chunk header split, 64-bit lengths", model_file(60, 512 - 5 - 44)},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_3dm, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "3dm") << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs;
      }
}

TEST(ThreeDmWalk, WithoutAUsableWalkTheCandidateRunsOn) {
  // Version 1 files have no end-of-file chunk; an unexpected top-level type code or an impossible
  // length drops the walk.
  bytes v1 = model_file(1, 100);
  bytes odd = model_file(4, 100);
  // The properties chunk follows the 32-byte header and the 8 + 100 byte comment block.
  odd = patched(odd, 32 + 108, le32(0x00ABCDEF));
  // A 64-bit length that would wrap the walk's cursor back into the file.
  bytes wrap = model_file(50, 100);
  wrap = patched(wrap, 32 + 112 + 4, le64(~0ULL - 100));
  for (const bytes &file : {v1, odd, wrap}) {
    const handler_outcome o = run_handler(format_3dm, file, {.fill_length = 4096});
    EXPECT_EQ(o.extension, "3dm");
    EXPECT_EQ(o.end, END_OUT_OF_DATA);
    EXPECT_GT(o.length, file.size());
  }
}

TEST(ThreeDmHeader, RefusesBadVersionOrFirstChunk) {
  const bytes file = model_file(4, 100);
  struct damage_case {
    const char *what;
    bytes file;
  };
  const damage_case cases[] = {
      {"version of spaces", patched(file, 24, bytes_of("        "))},
      {"letter in the version", patched(file, 24, bytes_of("      4a"))},
      {"version left-aligned", patched(file, 24, bytes_of("4       "))},
      {"version 0", patched(file, 24, bytes_of("       0"))},
      {"first chunk not the comment block", patched(file, 32, le32(0x10000014))},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_3dm, c.file).end, END_REFUSED) << c.what;
}

} // namespace
