// ar handler: the walk over member headers to the archive's end, the first member's date, and the
// header rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// One member: its 60-byte header, data and the padding to an even length.
bytes member(const char *name, uint64_t date, const std::string &data) {
  char header[61];
  std::snprintf(header, sizeof(header), "%-16s%-12llu%-6s%-6s%-8s%-10zu`\n", name, (unsigned long long)date, "0", "0",
                "100644", data.size());
  bytes b = bytes_of(std::string(header, 60)) + bytes_of(data);
  if (data.size() % 2 != 0)
    b.push_back('\n');
  return b;
}

const bytes ar_magic = bytes_of("!<arch>\n");

TEST(ArArchive, WalkEndsAfterTheLastMember) {
  const bytes sample = load_sample("archives/libdemo.a");
  const bytes odd = ar_magic + member("a.txt/", 1681551012, "hello") + member("b.txt/", 1681551012, "odd");
  struct walk_case {
    const char *what;
    bytes file;
  };
  const walk_case cases[] = {
      {"ar sample (symbol index, two objects)", sample},
      {"odd sizes padded with a newline", odd},
      {"archive without members after the first", ar_magic + member("only/", 0, std::string(3000, 'x'))},
  };
  for (const auto &c : cases)
    for (unsigned bs : {64u, 512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_a, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "a") << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs << " " << harness_end_name(o.end);
      }
}

// The archive ends in the last bytes of a block, another file starts at the next block: the
// candidate keeps the end of its last member.
TEST(ArArchive, AnotherFileRightAfterTheLastMember) {
  const bytes sample = load_sample("archives/libdemo.a");
  const bytes cab = load_sample("archives/notes.cab");
  for (unsigned gap : {0u, 1u, 59u}) {
    const unsigned bs = (unsigned)sample.size() + gap;
    const handler_outcome o = run_handler(format_a, sample + bytes(gap, 0) + cab,
                                          {.blocksize = bs, .formats = {&format_a, &format_cab}});
    EXPECT_EQ(o.length, sample.size()) << gap;
    EXPECT_EQ(o.end, END_NEXT_HEADER) << gap << " " << harness_end_name(o.end);
  }
}

// A library member whose data starts at a block (an ELF object, a bzip2 tarball) belongs to the
// archive: neither starts a candidate of its own there, and the archive keeps its length. The same
// files at a block that is not a member's start still end the archive.
TEST(ArArchive, MembersStartingAtABlockStayInTheArchive) {
  const bytes obj = load_sample("archives/hello.o");
  const bytes bz2 = load_sample("archives/two_streams.bz2");
  const std::vector<const format_descriptor_t *> formats = {&format_a, &format_bz2, &format_elf};
  // 8 + 60 + 384 + 60: the second member's data starts at 512.
  for (const bytes &inner : {obj, bz2}) {
    const bytes lib = ar_magic + member("pad/", 0, std::string(384, 'p')) +
                      member("inner/", 0, std::string(inner.begin(), inner.end())) + member("tail/", 0, "end");
    ASSERT_TRUE(std::equal(inner.begin(), inner.end(), lib.begin() + 512));
    const handler_outcome o = run_handler(format_a, lib, {.formats = formats});
    EXPECT_EQ(o.length, lib.size());
    EXPECT_EQ(o.end, END_STOP) << harness_end_name(o.end);
    // Not a member: the same bytes at 512 inside a member's data end the archive there.
    const bytes hidden = ar_magic + member("blob/", 0, std::string(444, 'p') + std::string(inner.begin(), inner.end()));
    const handler_outcome h = run_handler(format_a, hidden, {.formats = formats});
    EXPECT_EQ(h.end, END_NEXT_HEADER);
    EXPECT_EQ(h.next_header, 512u);
  }
}

TEST(ArArchive, DateOfTheFirstMember) {
  const bytes dated = ar_magic + member("a.txt/", 1681551012, "hello");
  EXPECT_EQ(run_handler(format_a, dated).mtime, 1681551012);
  EXPECT_EQ(run_handler(format_a, load_sample("archives/libdemo.a")).mtime, 0); // written without dates
}

// A member cut short: the archive is taken to end where that member would have ended.
TEST(ArArchive, CutShortInsideAMember) {
  const bytes sample = load_sample("archives/libdemo.a");
  const handler_outcome o = run_handler(format_a, truncated(sample, 1000), {.fill = FILL_RANDOM});
  EXPECT_EQ(o.length, 1684u);
  EXPECT_EQ(o.end, END_STOP);
}

TEST(ArArchive, HeaderRule) {
  const bytes good = ar_magic + member("a.txt/", 0, "hello");
  struct refusal_case {
    const char *what;
    bytes file;
  };
  const refusal_case cases[] = {
      {"header end marker missing", patched(good, 8 + 58, {'\'', '\n'})},
      {"size not decimal", patched(good, 8 + 48, bytes_of("5x        "))},
      {"size empty", patched(good, 8 + 48, bytes_of("          "))},
      {"no member", ar_magic},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_a, c.file).end, END_REFUSED) << c.what;
}

} // namespace
