// The chosen file types keep the files of left-out extensions out of the catalogue.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "carve/result_list.h"
#include "control/catalogue.h"
#include "control/file_types.h"
#include "disk/engine_alloc.h"
#include "fs/dir.h"
#include "support/fixtures.h"

namespace {

// png is listed under Graphics and under Office: the window offers it under Graphics.
const char *const types_xml = "<r><Graphics><Ext><e>jpg</e><e>png</e></Ext></Graphics>"
                              "<Document><Ext><e>txt</e></Ext></Document>"
                              "<Video><Ext><e>mp4</e><e>avi</e></Ext></Video>"
                              "<Office><Ext><e>doc</e><e>png</e></Ext></Office>"
                              "<Other><Ext><e>dat</e></Ext></Other></r>";

void use_types(const char *xml) {
  const std::string dir = scratch_dir("catalogue-filter");
  const std::string path = dir + "/FileType.xml";
  if (xml != nullptr)
    write_file_bytes(path, std::vector<uint8_t>(xml, xml + std::strlen(xml)));
  else
    std::remove(path.c_str());
  file_types_use_path(path);
}

struct fs_case {
  const char *name;
  bool filed; // with the filter active
};
// Names are matched by their extension lower-cased.
const fs_case fs_cases[] = {
    {"/p/a.jpg", true},  {"/p/B.JPG", true},  {"/p/c.png", false},     {"/p/d.MP4", false}, {"/p/e.doc", true},
    {"/p/f.xyz", true},  {"/p/noext", true},  {"/p.mp4/g", true},      {"/p/q/h.avi", false}, {"x.txt", true},
    {"/p/q/i.Dat", true},
};

struct deep_case {
  const char *extension; // null: a record without one
  bool filed;
};
// Carved records are matched by their extension as it stands.
const deep_case deep_cases[] = {
    {"jpg", true}, {"JPG", true}, {"mp4", false}, {"avi", false}, {"doc", true}, {"png", false}, {nullptr, true},
};

// The chosen set of the window: jpg, txt and dat kept; png, mp4 and avi left out.
const std::map<std::string, int> chosen = {{"jpg", 1}, {"txt", 2}, {"dat", 0}};

class filtered_scan {
public:
  ~filtered_scan() {
    free_file_list(&files_);
    result_list_free(&records_);
  }

  // Files every case as the result collector does: file-system results, then one batch of carved.
  void run(catalogue &cat) {
    cat.set_drive_text("D:");
    for (const fs_case &c : fs_cases) {
      file_entry *e = new_file_entry();
      e->name = eng_strdup(c.name);
      e->size = 100;
      file_list_append(&files_, e);
      cat.file_fs_entry(e);
    }
    cat.on_fs_results();
    auto batch = std::make_unique<path_batch>();
    for (const deep_case &c : deep_cases) {
      const std::string name = "f" + std::to_string(++records_made_) + "." + (c.extension ? c.extension : "");
      carve_result_fields f;
      f.name = name.c_str();
      f.extension = c.extension;
      f.size = 10;
      result_list_append(&records_, f);
      carve_result_t *r = records_.tail;
      const std::string path = cat.deep_path(r);
      cat.file_deep_record(r, path);
      batch->add(path);
    }
    cat.on_deep_results(std::move(batch));
  }

private:
  file_list files_{};
  result_list_t records_;
  size_t records_made_ = 0;
};

// Base names of the entries of a folder map, sorted.
std::vector<std::string> fs_names(const fs_folder_map &m) {
  std::vector<std::string> out;
  for (const auto &[path, entries] : m)
    for (const file_entry *e : entries)
      out.push_back(e->name);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> deep_extensions(const deep_folder_map &m) {
  std::vector<std::string> out;
  for (const auto &[path, records] : m)
    for (const carve_result_t *r : records)
      out.push_back(r->extension ? r->extension : "(none)");
  std::sort(out.begin(), out.end());
  return out;
}

} // namespace

TEST(CatalogueTypeFilter, LeftOutFilesAreMissingFromTreeListsCountsAndExport) {
  use_types(types_xml);
  for (const bool active : {true, false}) {
    SCOPED_TRACE(active ? "active" : "inactive");
    catalogue cat;
    cat.set_type_filter(chosen, active);
    filtered_scan scan;
    scan.run(cat);

    std::vector<std::string> want_fs, want_deep;
    for (const fs_case &c : fs_cases)
      if (c.filed || !active)
        want_fs.push_back(c.name);
    for (const deep_case &c : deep_cases)
      if (c.filed || !active)
        want_deep.push_back(c.extension ? c.extension : "(none)");
    std::sort(want_fs.begin(), want_fs.end());
    std::sort(want_deep.begin(), want_deep.end());
    EXPECT_EQ(fs_names(cat.fs_folders_copy()), want_fs);
    EXPECT_EQ(deep_extensions(cat.deep_folders_copy()), want_deep);

    // The tree counts only what was filed, and has no folders for what was left out.
    const int total = (int)(want_fs.size() + want_deep.size());
    EXPECT_EQ(cat.found_count(), total);
    const tree_item *fs_root = cat.item_of("D:");
    const tree_item *deep_root = cat.item_of("D: 深度扫描结果");
    ASSERT_NE(fs_root, nullptr);
    ASSERT_NE(deep_root, nullptr);
    EXPECT_EQ(fs_root->data, (int)want_fs.size());
    EXPECT_EQ(deep_root->data, (int)want_deep.size());
    EXPECT_EQ(cat.item_of("D: 深度扫描结果/视频/mp4") != nullptr, !active);
    const tree_item *q = cat.item_of("D:/p/q"); // i.Dat is kept there
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->data, active ? 1 : 2);

    // The list of a folder shows the filed files only.
    cat.select_item(cat.item_of("D:/p"));
    std::vector<std::string> rows;
    for (const auto &row : cat.list().rows)
      rows.push_back(row.columns[0].substr(10));
    const std::vector<std::string> want_rows =
        active ? std::vector<std::string>{"q   (1个文件)", "a.jpg", "B.JPG", "e.doc", "f.xyz", "noext"}
               : std::vector<std::string>{"q   (2个文件)", "a.jpg", "B.JPG", "c.png", "d.MP4", "e.doc", "f.xyz", "noext"};
    EXPECT_EQ(rows, want_rows);

    // Checking both roots checks every filed file: the export's checked lists hold nothing else.
    cat.on_tree_check_click(cat.item_of("D:"));
    cat.on_tree_check_click(cat.item_of("D: 深度扫描结果"));
    EXPECT_EQ(fs_names(cat.fs_checked()), want_fs);
    EXPECT_EQ(deep_extensions(cat.deep_checked()), want_deep);
    EXPECT_EQ(cat.checked_fs_count() + cat.checked_deep_count(), total);
  }
}

TEST(CatalogueTypeFilter, OnlyWhatTheWindowOffersCanBeLeftOut) {
  struct {
    const char *xml; // null: no FileType.xml
    std::map<std::string, int> chosen;
    std::vector<std::pair<std::string, bool>> left_out;
  } const cases[] = {
      // Everything chosen: nothing is left out.
      {types_xml,
       {{"jpg", 1}, {"png", 1}, {"txt", 2}, {"mp4", 6}, {"avi", 6}, {"dat", 0}},
       {{"jpg", false}, {"png", false}, {"doc", false}, {"dat", false}}},
      // Nothing chosen: every offered extension is left out; Office-only and unlisted ones stay.
      {types_xml, {}, {{"jpg", true}, {"png", true}, {"dat", true}, {"doc", false}, {"zip", false}, {"", false}}},
      // Matching is exact: the caller lower-cases file names, carved extensions are taken as written.
      {types_xml, {}, {{"JPG", false}, {"Mp4", false}}},
      // Without FileType.xml nothing is offered, so nothing is left out.
      {nullptr, {}, {{"jpg", false}, {"mp4", false}}},
  };
  for (const auto &c : cases) {
    use_types(c.xml);
    catalogue cat;
    cat.set_type_filter(c.chosen, true);
    for (const auto &[ext, out] : c.left_out)
      EXPECT_EQ(cat.type_left_out(ext), out) << "extension " << ext << " with " << c.chosen.size() << " chosen";
    cat.set_type_filter(c.chosen, false);
    for (const auto &[ext, out] : c.left_out)
      EXPECT_FALSE(cat.type_left_out(ext)) << ext;
  }
}
