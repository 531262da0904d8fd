// 8.3 names in an OEM code page (GBK by default, 437 and 850 chosen by a setting): decoding to UTF-8
// without losing a byte, the 0x05 first byte, the case bits and deleted entries.
#include <gtest/gtest.h>

#include "fs/export_path.h"
#include "fs/fat.h"
#include "fs_test_util.h"
#include "support/fixtures.h"
#include "support/gbk_short_names.h"

namespace {

struct short_name_case {
  int codepage;
  const char *name11;   // the 11 name bytes of the entry
  uint8_t case_bits;    // byte 12
  char deleted_first;   // 0 for a live entry
  const char *expected; // UTF-8
};

TEST(FatShortName, DecodesThroughTheCodePage) {
  const short_name_case cases[] = {
      // GBK two-byte characters; an entry with no long name is all Windows keeps of "报告.TXT".
      {936, "\xB1\xA8\xB8\xE6    TXT", 0, 0, "报告.TXT"},
      {0, "\xB1\xA8\xB8\xE6    TXT", 0, 0, "报告.TXT"}, // 0: the default code page
      {936, "\xB1\xCA\xBC\xC7\xB1\xA8\xB8\xE6\xCE\xC4\xBC", 0, 0, "笔记报告.文%BC"},
      // 0x05 stands for a first byte 0xE5, here the lead byte of 濂.
      {936, "\x05\xA5" "A     TXT", 0, 0, "濂A.TXT"},
      {437, "\x05" "ABC    TXT", 0, 0, "σABC.TXT"},
      {850, "\x05" "ABC    TXT", 0, 0, "ÕABC.TXT"},
      // The same bytes in the other code pages: one character per byte.
      {437, "\xB1\xA8\xB8\xE6    TXT", 0, 0, "▒¿╕µ.TXT"},
      {850, "\xB1\xA8\xB8\xE6    TXT", 0, 0, "▒¿©µ.TXT"},
      {437, "\x80\x81\x9A     DAT", 0, 0, "ÇüÜ.DAT"},
      {850, "\x80\x81\x9A     DAT", 0, 0, "ÇüÜ.DAT"},
      {936, "\x80" "EURO   DAT", 0, 0, "€EURO.DAT"},
      // Bytes GBK cannot decode keep their value as an escape: a byte that is never a character,
      // a lead byte at the end of the name, a lead byte before a byte that cannot follow it.
      {936, "A\xFF" "B     TXT", 0, 0, "A%FFB.TXT"},
      {936, "AB\xB1     TXT", 0, 0, "AB%B1.TXT"},
      {936, "\xB1" "1-     \xB8  ", 0, 0, "%B11-.%B8"},
      // A "%" that would read as such an escape is escaped itself; others stay as they are.
      {936, "%FF     TXT", 0, 0, "%25FF.TXT"},
      {936, "100%    TXT", 0, 0, "100%.TXT"},
      {936, "%41     TXT", 0, 0, "%41.TXT"},
      // Case bits lower ASCII letters only: not a GBK trail byte in A-Z, not an escape's digits.
      {936, "README  TXT", 0x18, 0, "readme.txt"},
      {936, "README  TXT", 0x08, 0, "readme.TXT"},
      {936, "\x81\x41" "AB    TXT", 0x08, 0, "丄ab.TXT"},
      {936, "\xFF" "AB     TXT", 0x18, 0, "%FFab.txt"},
      {437, "\x80" "AB     TXT", 0x18, 0, "Çab.txt"},
      // Deleted entries: the mark becomes "_"; in GBK a non-ASCII byte after it that cannot start the
      // rest of the name was the second half of the lost character.
      {936, "\xE5OO     TXT", 0, '_', "_OO.TXT"},
      {936, "\xE5\xA8\xB8\xE6    TXT", 0, '_', "_告.TXT"},      // 报告
      {936, "\xE5\xB1\xA8\xB8\xE6   TXT", 0, '_', "_报告.TXT"}, // A报告: the lost character was one byte
      {936, "\xE5\xA8" "A     TXT", 0, '_', "_A.TXT"},        // 报A
      {936, "\xE5\xA8      TXT", 0, '_', "_.TXT"},              // 报
      {437, "\xE5\xA8\xB8\xE6    TXT", 0, '_', "_¿╕µ.TXT"},
      {936, "\xE5.         ", 0, '.', ".."},
  };
  for (const auto &c : cases) {
    entry32 e = fat_short(c.name11, 0x20, 5, 1);
    e[12] = c.case_bits;
    SCOPED_TRACE(std::string(c.name11, 11) + " in " + std::to_string(c.codepage));
    EXPECT_EQ(fat_short_name_utf8(e.data(), c.codepage, c.deleted_first), c.expected);
  }
}

TEST(FatShortName, CodePagesOutsideTheSetEscapeEveryByteAbove127) {
  EXPECT_FALSE(oem_codepage_supported(1252));
  EXPECT_TRUE(oem_codepage_supported(936) && oem_codepage_supported(437) && oem_codepage_supported(850));
  const uint8_t bytes[] = {'A', 0xB1, 0xA8, 'b'};
  EXPECT_EQ(oem_to_utf8(bytes, sizeof(bytes), 1252), "A%B1%A8b");
  EXPECT_EQ(oem_to_utf8(bytes, sizeof(bytes), 936), "A报b");
}

// The names decoded in a directory buffer; the long names of the same buffer are left alone.
TEST(FatShortName, DirectoryEntriesUseTheCodePageTheyAreGiven) {
  const auto bytes = flatten({{fat_short("\xB1\xA8\xB8\xE6    TXT", 0x20, 5, 10)},
                              {fat_short("\xE5\xA8\xB8\xE6    TXT", 0x20, 6, 10)},
                              {fat_short("\x05\xA5" "A     TXT", 0x20, 7, 10)},
                              fat_named(u"长名字.txt", "\xB3\xA4\xC3\xFB~1  TXT", 0x20, 8, 10)});
  file_list gbk{nullptr, nullptr}, dos{nullptr, nullptr};
  fat_parse_dir_entries(bytes.data(), bytes.size(), LIST_FLAG_DELETED, 0, &gbk);
  fat_parse_dir_entries(bytes.data(), bytes.size(), LIST_FLAG_DELETED, 0, &dos, 437);
  EXPECT_EQ(names_of(gbk), (std::vector<std::string>{"报告.TXT", "_告.TXT", "濂A.TXT", "长名字.txt"}));
  EXPECT_EQ(names_of(dos), (std::vector<std::string>{"▒¿╕µ.TXT", "_¿╕µ.TXT", "σÑA.TXT", "长名字.txt"}));
  EXPECT_EQ(find_entry(gbk, "_告.TXT")->entry_status, FILE_STATUS_DELETED);
  EXPECT_EQ(find_entry(gbk, "报告.TXT")->entry_status, 0u);
  free_file_list(&gbk);
  free_file_list(&dos);
}

// A volume made by mkfs.vfat and mtools, its entries given GBK names: the walk lists them live and
// deleted, in the root and below a folder, and copies their data out under those names.
TEST(FatShortName, VolumeWithGbkNamesListsAndCopies) {
  const std::string dir = scratch_dir("fat_gbk_names");
  std::string why;
  bool missing;
  const std::string image = make_gbk_short_name_volume(dir, &why, &missing);
  if (missing)
    GTEST_SKIP() << why;
  ASSERT_FALSE(image.empty()) << why;
  disk *d = open_cached(disk_open_path(image.c_str(), DISK_ACCESS_IMAGE), 0);
  ASSERT_NE(d, nullptr);
  partition *p = make_partition(UP_FAT16, 0, d->disk_size);

  walk_fixture w;
  filesystem_stage(d, p, &w.ctx);
  const std::string out = dir + "/out";
  w.ctx.local_dir = out.c_str();
  for (const auto &f : gbk_volume_files()) {
    SCOPED_TRACE(f.path);
    const file_entry *e = find_entry(w.found, f.path);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ((e->entry_status & FILE_STATUS_DELETED) != 0, f.deleted);
    ASSERT_EQ(w.ctx.copy_file(d, p, &w.ctx, e), 0);
    const std::string base = std::string(f.path).substr(std::string(f.path).rfind('/') + 1);
    // The output name is the listed name made safe: an escape in it gets its "%" escaped again.
    const std::vector<uint8_t> got = read_file_bytes(out + "/" + export_safe_component(base));
    EXPECT_EQ(std::string(got.begin(), got.end()), f.content);
  }

  // The same volume read in code page 437.
  walk_fixture dos;
  dos.ctx.oem_codepage = 437;
  filesystem_stage(d, p, &dos.ctx);
  EXPECT_NE(find_entry(dos.found, "/▒¿╕µ.TXT"), nullptr);
  EXPECT_NE(find_entry(dos.found, "/DOCS/▒╩╝╟.TXT"), nullptr);
  EXPECT_EQ(find_entry(dos.found, "/报告.TXT"), nullptr);
  free_partition(p);
  d->close(d);
}

} // namespace
