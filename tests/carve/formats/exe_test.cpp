// MZ handler: PE executables and DLLs (kind from the COFF characteristics, time stamp, length from
// the section, symbol, string and certificate tables), NE programs, and DOS programs with their
// image rule.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

uint32_t pe_offset(const bytes &b) { return read_le32(b.data(), 60); }
uint32_t coff_at(const bytes &b) { return pe_offset(b) + 4; }

// The PE image with a certificate table of n bytes appended and named by data directory 4.
bytes with_certificate(bytes pe, uint32_t n) {
  const uint32_t opt = coff_at(pe) + 20;
  EXPECT_EQ(read_le16(pe.data(), opt), 0x20B); // PE32+: the directories start at 112
  const uint32_t offset = (uint32_t)pe.size();
  pe.resize(pe.size() + n, 0xC3);
  write_le32(pe.data(), opt + 112 + 4 * 8, offset);
  write_le32(pe.data(), opt + 112 + 4 * 8 + 4, n);
  return pe;
}

// The DLL with n bytes inserted before its symbol table, so that its string table's size field
// lies beyond the header check's window.
bytes with_far_symbols(bytes dll, uint32_t n) {
  const uint32_t symbols = read_le32(dll.data(), coff_at(dll) + 8);
  dll.insert(dll.begin() + symbols, n, 0);
  write_le32(dll.data(), coff_at(dll) + 8, symbols + n);
  return dll;
}

// A DOS program: page counts giving an image of `image` bytes that ends with "L" 01.
bytes dos_program(uint32_t image) {
  bytes b(image, 0x90);
  b[0] = 'M';
  b[1] = 'Z';
  write_le16(b.data(), 2, (uint16_t)(image % 512));
  write_le16(b.data(), 4, (uint16_t)((image + 511) / 512));
  write_le16(b.data(), 8, 4);       // header paragraphs
  write_le16(b.data(), 10, 0x10);   // minimum extra paragraphs
  write_le16(b.data(), 12, 0xFFFF); // maximum
  write_le32(b.data(), 60, 0);
  b[image - 2] = 'L';
  b[image - 1] = 0x01;
  return b;
}

TEST(Executable, MingwSamplesExactLength) {
  const bytes exe = load_sample("archives/hello.exe");
  const bytes dll = load_sample("archives/util.dll");
  struct sample_case {
    const char *what;
    bytes file;
    const char *extension;
  };
  const sample_case cases[] = {
      {"stripped program: the sections' raw data", exe, "exe"},
      {"DLL: symbol table and the string table after it", dll, "dll"},
      {"certificate table after the sections", with_certificate(exe, 1000), "exe"},
      {"string table beyond the first 64 KiB", with_far_symbols(dll, 70000), "dll"},
      // 75774 = 442 + 70068: with 512-byte blocks the string table's size straddles two blocks.
      {"string table size across a block boundary", with_far_symbols(dll, 70068), "dll"},
  };
  for (const auto &c : cases) {
    const int64_t stamp = read_le32(c.file.data(), coff_at(c.file) + 4);
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_exe, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, c.extension) << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs << " " << harness_end_name(o.end);
        EXPECT_EQ(o.mtime, stamp) << c.what;
      }
  }
}

TEST(Executable, KindFromTheCharacteristics) {
  const bytes exe = load_sample("archives/hello.exe");
  const uint32_t flags = coff_at(exe) + 18;
  struct kind_case {
    uint16_t characteristics;
    const char *extension; // nullptr: refused
  };
  const kind_case cases[] = {
      {0x0022, "exe"}, {0x2022, "dll"}, {0x2000, "dll"}, {0x0020, nullptr}, {0x0000, nullptr},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_exe, patched(exe, flags, le16(c.characteristics)));
    EXPECT_EQ(o.extension, c.extension != nullptr ? c.extension : "") << c.characteristics;
  }
}

TEST(Executable, NeAndDosPrograms) {
  bytes ne(1024, 0);
  ne[0] = 'M';
  ne[1] = 'Z';
  write_le32(ne.data(), 60, 0x80);
  ne[0x80] = 'N';
  ne[0x81] = 'E';
  const bytes dos = dos_program(612);
  struct program_case {
    const char *what;
    bytes file;
    bool accepted;
  };
  const program_case cases[] = {
      {"NE header", ne, true},
      {"DOS program", dos, true},
      {"DOS program of whole pages", dos_program(1024), true},
      {"DOS program without L 01 at its end", patched(dos, 610, {'L', 0x02}), false},
      {"last page longer than a page", patched(dos, 2, le16(513)), false},
      {"no pages", patched(dos, 4, le16(0)), false},
      {"maximum below minimum", patched(dos, 12, le16(0x0F)), false},
      {"image beyond the window", patched(dos, 4, le16(200)), false},
      {"second header offset pointing at neither NE nor PE", patched(ne, 0x80, {'N', 'X'}), false},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_exe, c.file);
    EXPECT_EQ(o.end != END_REFUSED, c.accepted) << c.what;
    if (c.accepted) {
      EXPECT_EQ(o.extension, "exe") << c.what;
      EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what; // no length: whole blocks
    }
  }
}

TEST(Executable, RandomBytesAfterMzRefused) {
  bytes b(4096);
  uint32_t x = 12345;
  for (auto &v : b) {
    x = x * 1103515245 + 12345;
    v = (uint8_t)(x >> 16);
  }
  b[0] = 'M';
  b[1] = 'Z';
  EXPECT_EQ(run_handler(format_exe, b).end, END_REFUSED);
  EXPECT_EQ(run_handler(format_exe, patched(b, 60, le32(0x100))).end, END_REFUSED);
}

// Blocks of random bytes that start with the short signatures of this group reach the header
// checks at every block: none of them may start a candidate.
TEST(Executable, RandomBlocksWithShortSignaturesStartNothing) {
  const std::vector<const format_descriptor_t *> group = {
      &format_1cd, &format_7z,  &format_DB,   &format_a,   &format_accdb, &format_ace,      &format_apple,
      &format_arj, &format_axx, &format_bac,  &format_db,  &format_bkf,   &format_bz2,      &format_cab,
      &format_chm, &format_class, &format_cp_, &format_cow, &format_dar,  &format_dex,      &format_dmp,
      &format_dump, &format_e01, &format_eCryptfs, &format_edb, &format_elf, &format_evt,   &format_exe,
      &format_fbf, &format_fcp};
  const bytes prefixes[] = {bytes_of("MZ"), {0x60, 0xEA}, {0x00, 0x00}, bytes_of("BZh"), {0x00, 0x00, 0x00, 0x7B},
                            {0xCA, 0xFE, 0xBA, 0xBE}};
  constexpr unsigned blocks = 8192;
  uint32_t x = 20261215;
  for (const bytes &prefix : prefixes) {
    bytes image((size_t)blocks * 512);
    for (auto &v : image) {
      x = x * 1664525 + 1013904223;
      v = (uint8_t)(x >> 24);
    }
    for (unsigned i = 0; i < blocks; i++)
      std::copy(prefix.begin(), prefix.end(), image.begin() + (size_t)i * 512);
    const auto found = carve_image_bytes(image, 512, group);
    EXPECT_TRUE(found.empty()) << found.size() << " candidates, the first "
                               << (found.empty() ? "" : found.front().extension);
  }
}

} // namespace
