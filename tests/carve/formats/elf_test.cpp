// ELF handler: the header rule (data encoding, version), and the length from the section header
// table or the furthest segment when the header's fields agree.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// A 32-bit big-endian relocatable header with `sections` section headers at offset 52 + gap.
bytes elf32_be(unsigned sections, uint32_t gap) {
  bytes b(52 + gap + 40 * sections, 0x11);
  const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::copy(ident, ident + 16, b.begin());
  write_be16(b.data(), 16, 1);  // relocatable
  write_be16(b.data(), 18, 20); // PowerPC
  write_be32(b.data(), 20, 1);
  write_be32(b.data(), 24, 0);
  write_be32(b.data(), 28, 0);        // no program headers
  write_be32(b.data(), 32, 52 + gap); // section headers
  write_be32(b.data(), 36, 0);
  write_be16(b.data(), 40, 52);
  write_be16(b.data(), 42, 0);
  write_be16(b.data(), 44, 0);
  write_be16(b.data(), 46, 40);
  write_be16(b.data(), 48, (uint16_t)sections);
  write_be16(b.data(), 50, (uint16_t)(sections - 1));
  return b;
}

TEST(Elf, ExactLength) {
  struct length_case {
    const char *what;
    bytes file;
  };
  const length_case cases[] = {
      {"gcc object: sections only", load_sample("archives/hello.o")},
      {"stripped gcc program: segments and sections", load_sample("archives/hello.elf.xz")},
      {"32-bit big-endian object", elf32_be(3, 300)},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_elf, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "elf") << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs;
      }
}

// The furthest segment decides when it lies beyond the section header table (a core dump style
// layout); fields that contradict each other leave the candidate as whole blocks.
TEST(Elf, SegmentsAndInconsistentHeaders) {
  const bytes obj = load_sample("archives/hello.o");
  const bytes exe = load_sample("archives/hello.elf.xz");
  const uint64_t phoff = read_le64(exe.data(), 32);
  // The first program header's file size, raised so that its segment ends at 50000.
  bytes far_segment = exe;
  write_le64(far_segment.data(), phoff + 8, 0);
  write_le64(far_segment.data(), phoff + 32, 50000);
  struct layout_case {
    const char *what;
    bytes file;
    uint64_t length; // 0: whole blocks
  };
  const layout_case cases[] = {
      {"segment beyond the sections", far_segment, 50000},
      {"header size 60", patched(obj, 52, {60, 0}), 0},
      {"section entry size 48", patched(obj, 58, {48, 0}), 0},
      {"string table index beyond the sections", patched(obj, 62, {0xF0, 0}), 0},
      {"identification version 0", patched(obj, 6, {0}), 0},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_elf, c.file, {.blocksize = 512, .fill_length = 60000});
    EXPECT_EQ(o.extension, "elf") << c.what;
    if (c.length != 0) {
      EXPECT_EQ(o.length, c.length) << c.what;
      EXPECT_EQ(o.end, END_STOP) << c.what;
    } else {
      EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what;
      EXPECT_EQ(o.length, o.size) << c.what;
    }
  }
}

TEST(Elf, HeaderRule) {
  const bytes obj = load_sample("archives/hello.o");
  struct refusal_case {
    const char *what;
    bytes file;
  };
  const refusal_case cases[] = {
      {"data encoding 0", patched(obj, 5, {0})},
      {"data encoding 3", patched(obj, 5, {3})},
      {"version 2", patched(obj, 20, {2, 0, 0, 0})},
      {"version in the other byte order", patched(obj, 20, {0, 0, 0, 1})},
      {"random bytes after the magic", bytes{0x7F, 'E', 'L', 'F', 2, 0xA7, 0x3C, 0x51, 0x08, 0xEE}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_elf, c.file).end, END_REFUSED) << c.what;
}

} // namespace
