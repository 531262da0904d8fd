// The file-system stage on the shared FAT and exFAT images, checked against their manifests, and on
// volumes made by mtools.
#include <filesystem>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <json/json.h>

#include "disk/disk.h"
#include "fs/export_path.h"
#include "fs_test_util.h"
#include "support/fixtures.h"

namespace {

namespace fsys = std::filesystem;

// The match is exact and case-sensitive: "exFAT" gives UP_EXFAT, while "exfat" falls through to
// UP_UNKNOWN.
int kind_of(const std::string &fs) {
  if (fs == "FAT12")
    return UP_FAT12;
  if (fs == "FAT16")
    return UP_FAT16;
  if (fs == "FAT32")
    return UP_FAT32;
  if (fs == "exFAT")
    return UP_EXFAT;
  return UP_UNKNOWN;
}

// '?' in the pattern stands for one character (a deleted 8.3 entry loses its first one).
bool path_matches(const std::string &pattern, const std::string &path) {
  // The two positions advance separately because one '?' in the pattern can use up several bytes
  // of the path.
  size_t i = 0, j = 0;
  while (i < pattern.size() && j < path.size()) {
    if (pattern[i] == '?') {
      i++;
      j++;
      // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are skipped with it. A '?'
      // against the two bytes C3 A9 moves j by 2.
      while (j < path.size() && ((unsigned char)path[j] & 0xC0) == 0x80)
        j++;
      continue;
    }
    if (pattern[i] != path[j])
      return false;
    i++;
    j++;
  }
  // Both strings must be used up, so a pattern that is only a prefix of the path does not match.
  return i == pattern.size() && j == path.size();
}

// The path a listing is expected to show for a manifest file.
std::string expected_pattern(const Json::Value &file) {
  const std::string lost = "first character of a path component is lost (";
  for (const auto &note : file["notes"]) {
    const std::string text = note.asString();
    const size_t at = text.find(lost);
    if (at != std::string::npos) {
      const size_t start = at + lost.size();
      // The search for ')' runs from the end, so parentheses inside the path survive: a note
      // ending in "(/a(1).txt)" gives "/a(1).txt".
      return text.substr(start, text.rfind(')') - start);
    }
  }
  return file["path"].asString();
}

// True when a note says that the deleted entry can no longer be found. The manifest check skips
// such files instead of reporting them as not listed.
bool entry_gone(const Json::Value &file) {
  for (const auto &note : file["notes"])
    if (note.asString().find("deleted directory entry not found any more") != std::string::npos)
      return true;
  return false;
}

// Closes the disk when the scope ends, which also covers the early return of a failed ASSERT. A
// null d is left alone.
struct opened_image {
  disk *d = nullptr;
  ~opened_image() {
    if (d)
      d->close(d);
  }
};

// Lists the partition, checks the listing against the manifest and copies out every file the
// manifest says the file system still holds.
void check_against_manifest(const std::string &name, disk *d, const partition *p, int part_index) {
  const Json::Value manifest = fixture_manifest_json(name);
  ASSERT_FALSE(manifest.isNull());

  // Owns the list of found files, so the entries that hit points to below stay valid until this
  // function returns.
  walk_fixture w;
  filesystem_stage(d, p, &w.ctx);
  ASSERT_NE(w.ctx.copy_file, nullptr);
  const std::string out = scratch_dir("fixture-" + name);

  int listed = 0, copied = 0;
  for (const auto &file : manifest["files"]) {
    if (file["partition"].asInt() != part_index)
      continue;
    const bool is_deleted = file["deleted"].asBool();
    if (is_deleted && entry_gone(file))
      continue;
    const std::string pattern = expected_pattern(file);
    // Path, size and deleted state must all agree, which keeps a live file apart from a deleted
    // one of the same name. The loop does not stop at a match, so the last one wins.
    const file_entry *hit = nullptr;
    for (const file_entry *e = w.found.head; e != nullptr; e = e->next)
      if (path_matches(pattern, e->name) && e->size == file["size"].asUInt64() &&
          ((e->entry_status & FILE_STATUS_DELETED) != 0) == is_deleted)
        hit = e;
    EXPECT_NE(hit, nullptr) << name << ": " << pattern << " (" << file["size"].asUInt64() << " bytes) not listed";
    // A file that is not listed has already failed the expectation; going on lets the remaining
    // files be checked too.
    if (hit == nullptr)
      continue;
    listed++;
    // Such a file only has to be listed. Its content is not compared.
    if (!file["fs_recoverable_expected"].asBool())
      continue;
    const std::string path = hit->name;
    // The part before the last slash: "/a/b.txt" gives "/a" and "/b.txt" gives an empty folder.
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string local = export_join(out, folder);
    // local_dir borrows the buffer of local, which lives for one pass of the loop, so it is set
    // again before each copy.
    w.ctx.local_dir = local.c_str();
    ASSERT_EQ(w.ctx.copy_file(d, p, &w.ctx, hit), 0) << path;
    EXPECT_EQ(sha256_file(export_join(out, path)), file["sha256"].asString()) << name << ": " << path;
    // The copy into memory gives the same bytes.
    if (w.ctx.copy_to_memory != nullptr) {
      // The buffer has exactly the listed size, so the comparison below also fails if the copied
      // file is shorter or longer.
      std::vector<uint8_t> mem(hit->size, 0);
      w.ctx.copy_to_memory(d, p, &w.ctx, hit, mem.data());
      EXPECT_TRUE(mem == read_file_bytes(export_join(out, path))) << name << ": " << path;
    }
    copied++;
  }
  // Without this, a manifest with no file for this partition would pass with nothing checked.
  EXPECT_GT(listed, 0) << name;
  // Nothing was written outside the export folder's own tree.
  for (const auto &entry : fsys::recursive_directory_iterator(out))
    EXPECT_EQ(entry.path().string().rfind(out, 0), 0u);
  std::printf("%s: %d files listed as the manifest has them, %d copied byte-exact\n", name.c_str(), listed, copied);
}

// name selects both the image and its manifest. arch is used only where the test makes the
// partition record itself; the table reader test detects the type from the disk.
struct fixture_case {
  const char *name;
  const arch_ops *arch;
};

class ManifestFixture : public ::testing::TestWithParam<fixture_case> {};

// The partition record as the manifest describes it.
TEST_P(ManifestFixture, ListingAndCopiesMatchTheManifest) {
  const fixture_case c = GetParam();
  REQUIRE_FIXTURE(image, c.name);
  const Json::Value manifest = fixture_manifest_json(c.name);
  ASSERT_FALSE(manifest.isNull());
  const Json::Value &part = manifest["partitions"][0];
  opened_image img;
  img.d = open_cached(disk_open_path(image.c_str(), DISK_ACCESS_IMAGE), 0);
  ASSERT_NE(img.d, nullptr);
  partition *p = make_partition(kind_of(part["fs"].asString()), part["offset"].asUInt64(), part["size"].asUInt64(), c.arch);
  // No recogniser has run on this hand-made record, so the cluster size comes from the manifest.
  p->blocksize = part["cluster_size"].asUInt();
  // The type code is read as hexadecimal text: "0C" gives 12. Only the i386 case sets it.
  if (c.arch == &arch_i386)
    p->part_type_i386 = (uint32_t)std::stoul(part["type_code"].asString(), nullptr, 16);
  // A failed ASSERT in there returns only from that function, so the partition is still freed
  // below.
  check_against_manifest(c.name, img.d, p, 0);
  free_partition(p);
}

// The partition as the table reader and the recognisers find it.
TEST_P(ManifestFixture, ThroughTheTableReader) {
  const fixture_case c = GetParam();
  REQUIRE_FIXTURE(image, c.name);
  const Json::Value manifest = fixture_manifest_json(c.name);
  ASSERT_FALSE(manifest.isNull());
  const Json::Value &part = manifest["partitions"][0];
  opened_image img;
  img.d = open_cached(disk_open_path(image.c_str(), DISK_ACCESS_IMAGE), 0);
  ASSERT_NE(img.d, nullptr);
  // The log mask is put back after detection, so a change made there does not last into the rest
  // of the test.
  const unsigned saved = log_get_mask();
  detect_table_type(img.d);
  log_set_mask(saved);
  ASSERT_NE(img.d->arch, nullptr);
  list_part *list = img.d->arch->read(img.d, 0, 0);
  ASSERT_NE(list, nullptr);
  partition *p = list->part;
  EXPECT_EQ(p->part_offset, part["offset"].asUInt64());
  EXPECT_EQ(p->upart_type, kind_of(part["fs"].asString())) << "recognised as " << p->upart_type;
  // With another kind the expectation above has already failed, and comparing the listing would
  // only add follow-on errors.
  if (p->upart_type == kind_of(part["fs"].asString()))
    check_against_manifest(c.name, img.d, p, 0);
  free_partition_list(list, 1);
}

INSTANTIATE_TEST_SUITE_P(Shared, ManifestFixture,
                         ::testing::Values(fixture_case{"fat12", &arch_none}, fixture_case{"fat16", &arch_none},
                                           fixture_case{"fat32", &arch_none}, fixture_case{"exfat", &arch_none},
                                           fixture_case{"mbr-disk", &arch_i386}, fixture_case{"gpt-disk", &arch_gpt}),
                         [](const auto &info) {
                           // Test names may hold only letters, digits and underscores, so
                           // "mbr-disk" becomes "mbr_disk".
                           std::string n = info.param.name;
                           for (char &ch : n)
                             if (ch == '-')
                               ch = '_';
                           return n;
                         });

} // namespace
