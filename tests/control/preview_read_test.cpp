// Reading found files for the preview: the bytes come from the scanned image, whole and exact, for
// file-system results and carved ones; kinds without a preview and unknown files read nothing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "carve/result_list.h"
#include "control/preview_read.h"
#include "scan_harness.h"
#include "support/fixtures.h"

namespace {

// Scans the FAT12 fixture image, finds a result in the page's catalogue and compares the SHA-256
// of what read_preview returns with the fixture's manifest. The scan must have finished before a
// result is looked up, and the harness must outlive the references, because its destructor
// discards the results. The last test needs no scan and checks how preview text is cut.
std::string manifest_sha(const Json::Value &m, const std::string &path) {
  for (const Json::Value &f : m["files"])
    if (f["path"].asString() == path)
      return f["sha256"].asString();
  return {};
}

// The index stays UINT32_MAX when no name matches, so callers must check it before use. With
// duplicate names the last one wins, as the loop does not stop at a match.
file_ref ref_of(const catalogue &cat, const std::string &folder, const std::string &name) {
  file_ref f{cat.folder_of(folder), UINT32_MAX};
  for (uint32_t i = 0; i < cat.listed_files(f.folder); i++)
    if (cat.file_name({f.folder, i}) == name)
      f.index = i;
  return f;
}

} // namespace

TEST(PreviewRead, FileSystemResultsReadExactlyWhenTheyHaveAPreview) {
  REQUIRE_FIXTURE(image, "fat12");
  const Json::Value manifest = fixture_manifest_json("fat12");
  // Hashed before the scan and again at the end, to show that neither scanning nor previewing
  // changes the image.
  const std::string before = sha256_file(image);
  scan_harness h(image, STAGE_FS);
  ASSERT_EQ(start_scan(h.page), 0);
  ASSERT_TRUE(h.until_finished());
  const std::string drive = h.page.cat.drive_text();

  struct row {
    const char *path;
    int status;
    int category;
  };
  const row table[] = {
      {"/todo.txt", PREVIEW_READ, 2},
      {"/readme.txt", PREVIEW_READ, 2},
      {"/favicon.png", PREVIEW_READ, 1},
      {"/DOCS/wallpaper_emerald.jpg", PREVIEW_READ, 1}, // deleted, its clusters still intact
      {"/chime.ogg", PREVIEW_NOT_READ, 5},
      {"/DOCS/budget.xls", PREVIEW_NOT_READ, 7},
  };
  for (const row &r : table) {
    SCOPED_TRACE(r.path);
    const file_ref f = ref_of(h.page.cat, fs_folder_path(drive, r.path), entry_base_name(r.path));
    ASSERT_NE(f.index, UINT32_MAX);
    // The scan's pause and stop state lives in this shared flag, so a preview must leave it as it
    // found it.
    const int flag_before = scan_params.run_flag.load();
    const preview_data d = read_preview(h.page, f);
    EXPECT_EQ(scan_params.run_flag.load(), flag_before);
    EXPECT_EQ(d.status, r.status);
    // The category is filled in even when nothing is read: chime.ogg reports 5 with empty bytes.
    EXPECT_EQ(d.category, r.category);
    EXPECT_EQ(d.name, entry_base_name(r.path));
    if (r.status == PREVIEW_READ) {
      EXPECT_EQ(d.bytes.size(), d.size);
      EXPECT_EQ(sha256_bytes(d.bytes.data(), d.bytes.size()), manifest_sha(manifest, r.path));
    } else {
      EXPECT_TRUE(d.bytes.empty());
    }
  }
  // A place past the folder's list, and a folder that does not exist.
  const file_ref todo = ref_of(h.page.cat, fs_folder_path(drive, "/todo.txt"), "todo.txt");
  EXPECT_EQ(read_preview(h.page, {todo.folder, 10000}).status, PREVIEW_NO_FILE);
  EXPECT_EQ(read_preview(h.page, {987654, 0}).status, PREVIEW_NO_FILE);
  EXPECT_EQ(sha256_file(image), before);
}

TEST(PreviewRead, CarvedResultsReadFromTheImage) {
  REQUIRE_FIXTURE(image, "fat12");
  const Json::Value manifest = fixture_manifest_json("fat12");
  // With the carving stage alone, no file-system result exists that could supply the bytes
  // instead.
  scan_harness h(image, STAGE_DEEP);
  ASSERT_EQ(start_scan(h.page), 0);
  ASSERT_TRUE(h.until_finished());
  const std::string folder = deep_folder_path(h.page.cat.drive_text(), "jpg");
  const folder_id id = h.page.cat.folder_of(folder);
  ASSERT_GT(h.page.cat.listed_files(id), 0u) << folder;
  const preview_data d = read_preview(h.page, {id, 0});
  ASSERT_EQ(d.status, PREVIEW_READ);
  EXPECT_EQ(d.category, 1);
  EXPECT_EQ(d.name, h.page.cat.file_name({id, 0}));
  // The first carved jpg must match the deleted wallpaper byte for byte; it is identified by hash,
  // since its name is checked only against the catalogue.
  EXPECT_EQ(sha256_bytes(d.bytes.data(), d.bytes.size()), manifest_sha(manifest, "/DOCS/wallpaper_emerald.jpg"));
}

TEST(PreviewRead, TextBytesStopAtTheLimitAndAtTheFirstZero) {
  struct row {
    std::vector<uint8_t> in;
    size_t expected;
  };
  std::vector<uint8_t> long_text(2000, 'a');
  std::vector<uint8_t> zero_at_10(100, 'b');
  // Bytes 0 to 9 precede the zero, so 10 remain of the 100.
  zero_at_10[10] = 0;
  // The limit is 512 bytes, so 2000 are cut to 512, while a zero in first place leaves nothing,
  // just like empty input.
  const row table[] = {{long_text, 512}, {zero_at_10, 10}, {{}, 0}, {{'x', 'y'}, 2}, {{0, 'x'}, 0}};
  for (const row &r : table)
    EXPECT_EQ(preview_text_bytes(r.in).size(), r.expected);
}
