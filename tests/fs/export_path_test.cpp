// Output names made from names read off a disk, and an export of a volume whose names try to
// leave the export folder.
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "fs/export_path.h"
#include "fs/fat.h"
#include "fs_test_util.h"
#include "support/fixtures.h"

namespace {

namespace fsys = std::filesystem;

// Checks the structure of the string: the lead byte gives the length of a character, and each byte
// after it must have the form 10xxxxxx. The first byte of "文" is 0xE6, whose top four bits are 14,
// so three bytes are expected. A character cut short at the end of the string fails.
bool valid_utf8(const std::string &s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = (unsigned char)s[i];
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size())
      return false;
    for (size_t k = 1; k < n; k++)
      if (((unsigned char)s[i + k] & 0xC0) != 0x80)
        return false;
    i += n;
  }
  return true;
}

// Slashes, backslashes and control characters become % and two hex digits, and so do the dots of a
// name that is just "." or "..". A % is escaped only when two hex digits follow, as it could then
// be mistaken for an escape: "%41" turns into "%2541", while "100% sure" and "%4" stay.
TEST(ExportPath, SafeComponents) {
  struct row {
    const char *name, *safe;
  } rows[] = {
      {"report.txt", "report.txt"}, {"", "%00"},          {".", "%2E"},         {"..", "%2E%2E"},
      {"...", "..."},               {"a/b", "a%2Fb"},      {"a\\b", "a%5Cb"},    {"tab\there", "tab%09here"},
      {"del\x7F", "del%7F"},        {"100% sure", "100% sure"}, {"%41", "%2541"}, {"%4", "%4"},
      {"%zz", "%zz"},               {"项目.docx", "项目.docx"}, {"../../etc", "..%2F..%2Fetc"},
  };
  for (const row &r : rows)
    EXPECT_EQ(export_safe_component(r.name), r.safe) << r.name;
}

// The list pairs names with their own escaped forms: "a/b" becomes "a%2Fb", so a file really
// called "a%2Fb" has to become "a%252Fb". If two results were equal, the set would be smaller than
// the list and one exported file could take the place of another.
TEST(ExportPath, DifferentNamesStayDifferent) {
  const std::vector<std::string> names = {"a/b", "a%2Fb", "a%252Fb", ".",   "%2E", "..", "%2E%2E", "",
                                          "%00", "a\\b",  "a%5Cb",   "a_b", "a b", "%",  "%%",     "%25"};
  std::set<std::string> safe;
  for (const std::string &n : names) {
    const std::string s = export_safe_component(n);
    EXPECT_EQ(s.find('/'), std::string::npos) << n;
    EXPECT_NE(s, ".");
    EXPECT_NE(s, "..");
    safe.insert(s);
  }
  EXPECT_EQ(safe.size(), names.size());
}

TEST(ExportPath, LongComponentsAreCutWithAHash) {
  // Three ways to be too long: 304 plain bytes, 365 bytes mostly of three-byte characters, and 204
  // bytes that grow to 604 once each slash is an escape. The last one shows that the limit applies
  // after escaping.
  const std::string ascii = std::string(300, 'x') + ".txt";
  std::string chinese;
  for (int i = 0; i < 120; i++)
    chinese += "文";
  chinese += ".jpeg";
  const std::string escapes = std::string(200, '/') + "tail";
  for (const std::string &name : {ascii, chinese, escapes}) {
    const std::string s = export_safe_component(name);
    EXPECT_LE(s.size(), EXPORT_COMPONENT_MAX);
    EXPECT_TRUE(valid_utf8(s));
    EXPECT_NE(s.find('~'), std::string::npos);
    EXPECT_EQ(s.find('/'), std::string::npos);
  }
  // The extension is kept behind the hash, so a shortened file still has its type.
  EXPECT_EQ(export_safe_component(ascii).substr(export_safe_component(ascii).size() - 4), ".txt");
  EXPECT_EQ(export_safe_component(chinese).substr(export_safe_component(chinese).size() - 5), ".jpeg");
  // An escape is never cut in half.
  const std::string e = export_safe_component(escapes);
  // Only escapes of three characters stand before the tilde, so its position is a multiple of 3
  // exactly when the last escape is whole.
  const size_t tilde = e.rfind('~');
  EXPECT_EQ(tilde % 3, 0u);
  // Two long names that differ only at the end stay apart.
  EXPECT_NE(export_safe_component(std::string(300, 'y') + "1"), export_safe_component(std::string(300, 'y') + "2"));
}

// Empty parts between slashes vanish, while "." and ".." are escaped like other components instead
// of being resolved, so no path can climb above the root.
TEST(ExportPath, JoinKeepsEverythingBelowTheRoot) {
  struct row {
    const char *relative, *joined;
  } rows[] = {
      {"", "/out"},
      {"/", "/out"},
      {"a/b/c.txt", "/out/a/b/c.txt"},
      {"/a//b/", "/out/a/b"},
      {"../../etc/passwd", "/out/%2E%2E/%2E%2E/etc/passwd"},
      {"/./x", "/out/%2E/x"},
      {"fat.img/Documents/项目", "/out/fat.img/Documents/项目"},
  };
  for (const row &r : rows)
    EXPECT_EQ(export_join("/out", r.relative), r.joined) << r.relative;
}

// A FAT volume whose long names hold "../" and "/": listing shows them as they are, the export
// writes only below its folder.
TEST(ExportPath, HostileNamesExportBelowTheFolder) {
  fat_image img(UP_FAT16, 4096);
  img.put_root(flatten({fat_named(u"../../escape.txt", "ESCAPE~1TXT", 0x20, 10, 5),
                        fat_named(u"..", "DOTDOT~1   ", 0x20, 11, 5),
                        fat_named(u"../up", "UP~1       ", 0x10, 20, 0),
                        fat_named(u"a/b", "AB~1       ", 0x10, 21, 0),
                        fat_named(u"/etc/passwd", "PASSWD~1   ", 0x20, 12, 5)}));
  img.chain({20});
  img.put_clusters({20}, flatten({fat_image::dots(20, 0), fat_named(u"../../../deep.txt", "DEEP~1  TXT", 0x20, 13, 5)}));
  img.chain({21});
  img.put_clusters({21}, flatten({fat_image::dots(21, 0), fat_named(u"..\\..\\win.txt", "WIN~1   TXT", 0x20, 14, 5)}));
  // Clusters 10 to 14 are the data of the five files, each with the same five bytes.
  for (uint32_t c = 10; c <= 14; c++) {
    img.chain({c});
    std::memcpy(img.cluster(c), "hello", 5);
  }
  disk *d = mem_disk_open(img.bytes, "hostile");
  partition *p = make_partition(UP_FAT16, 0, img.bytes.size());
  walk_fixture w;
  filesystem_stage(d, p, &w.ctx);
  EXPECT_EQ(names_of(w.found), (std::vector<std::string>{"/../../escape.txt", "/..", "/../up/../../../deep.txt",
                                                          "/a/b/..\\..\\win.txt", "//etc/passwd"}));

  const std::string base = scratch_dir("hostile");
  const std::string out = base + "/export";
  fsys::create_directories(out);
  for (const file_entry *e = w.found.head; e != nullptr; e = e->next) {
    const std::string path = e->name;
    // Only the folder part is joined here; copy_file adds the last component itself. For
    // "/a/b/..\..\win.txt" the folder is "/a/b", so the single volume folder "a/b" becomes two
    // nested ones. The string must live until the copy is done, as local_dir only points to it.
    const std::string local = export_join(out, path.substr(0, path.rfind('/')));
    w.ctx.local_dir = local.c_str();
    EXPECT_EQ(w.ctx.copy_file(d, p, &w.ctx, e), 0) << path;
  }
  std::set<std::string> files;
  for (const auto &entry : fsys::recursive_directory_iterator(out)) {
    const std::string rel = fsys::relative(entry.path(), out).string();
    for (const auto &part : fsys::path(rel))
      EXPECT_NE(part.string(), "..") << rel;
    // The slash at the end of the prefix keeps a neighbour such as "export2" from passing as a
    // part of "export"; canonical paths also resolve links.
    EXPECT_EQ(fsys::canonical(entry.path()).string().rfind(fsys::canonical(out).string() + "/", 0), 0u) << rel;
    if (entry.is_regular_file()) {
      files.insert(rel);
      EXPECT_EQ(read_file_bytes(entry.path().string()), std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o'})) << rel;
    }
  }
  // The file ".." meets the folder made for "../../escape.txt": it takes a name of its own.
  EXPECT_EQ(files, (std::set<std::string>{"%2E%2E/%2E%2E/escape.txt", "%2E%2E~2", "%2E%2E/up/%2E%2E/%2E%2E/%2E%2E/deep.txt",
                                          "a/b/..%5C..%5Cwin.txt", "etc/passwd"}));
  // Nothing was created beside the export folder.
  std::vector<std::string> beside;
  for (const auto &e : fsys::directory_iterator(base))
    beside.push_back(e.path().filename().string());
  EXPECT_EQ(beside, (std::vector<std::string>{"export"}));
  free_partition(p);
  d->close(d);
}

} // namespace
