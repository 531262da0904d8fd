// A view kept only from the catalogue's events: after a real scan, checks and clicks, it holds
// exactly the tree and the lists the catalogue holds.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "carve/result_list.h"
#include "scan_harness.h"
#include "support/fixtures.h"

namespace {

// The tree and the lists of a window, built from the events alone; it reads through the ids only.
class event_view : public catalogue_observer {
public:
  // files and file_checks run in parallel: entry i of both belongs to the file {folder, i} of the
  // catalogue.
  struct node {
    folder_id parent = 0;
    std::vector<folder_id> children;
    std::string text;
    int count = 0;
    bool checked = false;
    std::vector<std::string> files;
    std::vector<bool> file_checks;
  };

  // Parent 0 marks a root. Any other parent must have been announced earlier, so events have to
  // come from the top down, and the catalogue must already hold the folder, since refresh reads it
  // at once.
  void folder_inserted(folder_id parent, folder_id id) override {
    on_window_thread();
    ASSERT_EQ(nodes.count(id), 0u) << "folder " << id << " inserted twice";
    ASSERT_TRUE(parent == 0 || nodes.count(parent) != 0) << "parent " << parent << " unknown";
    (parent == 0 ? roots : nodes[parent].children).push_back(id);
    nodes[id].parent = parent;
    refresh(id);
  }
  // Files are only ever appended, and first must equal the number already held: with three files,
  // first 3 and count 2 add files 3 and 4. A gap or a repeat fails here.
  void files_inserted(folder_id folder, uint32_t first, uint32_t count) override {
    on_window_thread();
    ASSERT_EQ(nodes.count(folder), 1u);
    node &n = nodes[folder];
    ASSERT_EQ(first, n.files.size());
    for (uint32_t i = first; i < first + count; i++) {
      n.files.push_back(cat->file_name({folder, i}));
      n.file_checks.push_back(cat->file_checked({folder, i}));
    }
    // Counts the batches of files, so the test can tell that the scan sent some.
    events++;
  }
  void count_changed(folder_id folder) override {
    on_window_thread();
    refresh(folder);
  }
  // The event names just the folder, so the marks of all its files are read again. Other folders
  // are not touched: a parent or child whose mark changes needs an event of its own.
  void check_changed(folder_id folder) override {
    on_window_thread();
    refresh(folder);
    node &n = nodes[folder];
    for (uint32_t i = 0; i < n.file_checks.size(); i++)
      n.file_checks[i] = cat->file_checked({folder, i});
  }
  void cleared() override {
    nodes.clear();
    roots.clear();
  }

  // Must be set before the first event arrives, because the handlers read through it.
  const catalogue *cat = nullptr;
  std::map<folder_id, node> nodes;
  std::vector<folder_id> roots;
  int events = 0;

private:
  // The window thread is the one that constructed the view; an event from a scan thread fails
  // here.
  void on_window_thread() { EXPECT_EQ(std::this_thread::get_id(), window_thread_); }
  // The failed ASSERT leaves only this function, before the missing item is read.
  void refresh(folder_id id) {
    const tree_item *t = cat->folder(id);
    ASSERT_NE(t, nullptr);
    node &n = nodes[id];
    n.text = t->text;
    n.count = t->data;
    n.checked = t->checked;
  }
  std::thread::id window_thread_ = std::this_thread::get_id();
};

// The names filed under a folder path, in their order.
std::vector<std::string> filed_names(const catalogue &cat, const std::string &path) {
  // File-system names come first, then carved ones, and that order must match the file indexes of
  // the catalogue. An unknown path gives an empty list.
  std::vector<std::string> out;
  const fs_folder_map fs = cat.fs_folders_copy();
  if (const auto it = fs.find(path); it != fs.end())
    for (const file_entry *e : it->second)
      out.push_back(entry_base_name(e->name));
  const deep_folder_map deep = cat.deep_folders_copy();
  if (const auto it = deep.find(path); it != deep.end())
    for (const carve_result_t *r : it->second)
      out.push_back(r->name);
  return out;
}

void expect_same_level(const catalogue &cat, const event_view &v, const std::vector<std::unique_ptr<tree_item>> &items,
                       const std::vector<folder_id> &ids) {
  // Checked first, because the loop uses one index for both lists. Siblings are compared by
  // position, so their order counts as well.
  ASSERT_EQ(items.size(), ids.size());
  for (size_t i = 0; i < items.size(); i++) {
    const tree_item &t = *items[i];
    SCOPED_TRACE(t.text);
    ASSERT_EQ(t.id, ids[i]);
    const event_view::node &n = v.nodes.at(t.id);
    EXPECT_EQ(n.text, t.text);
    EXPECT_EQ(n.count, t.data);
    EXPECT_EQ(n.checked, t.checked);
    const std::string path = cat.folder_path(t.id);
    // Path and id must lead back to each other.
    EXPECT_EQ(cat.folder_of(path), t.id);
    EXPECT_EQ(n.files, filed_names(cat, path));
    // The view's marks date from the last event, the catalogue's are read now, so a change without
    // an event shows up here.
    for (uint32_t k = 0; k < n.file_checks.size(); k++)
      EXPECT_EQ(n.file_checks[k], cat.file_checked({t.id, k})) << k;
    expect_same_level(cat, v, t.children, n.children);
  }
}

void expect_same(const catalogue &cat, const event_view &v) {
  // The walk below sees only folders reachable from the roots; the totals also catch one the view
  // holds outside the tree.
  EXPECT_EQ(v.nodes.size(), cat.tree().size());
  expect_same_level(cat, v, cat.tree().roots(), v.roots);
}

} // namespace

TEST(CatalogueEvents, AViewBuiltFromTheEventsHoldsWhatTheCatalogueHolds) {
  for (const char *name : {"fat12", "ntfs"}) {
    SCOPED_TRACE(name);
    REQUIRE_FIXTURE(image, name);
    event_view view; // outlives the harness, which discards at its end
    scan_harness h(image);
    // Catalogue and observer are joined before the scan starts, as a view that misses the first
    // events cannot catch up.
    view.cat = &h.page.cat;
    h.page.cat.set_observer(&view);
    ASSERT_EQ(start_scan(h.page), 0);
    ASSERT_TRUE(h.until_finished());
    ASSERT_GT(view.events, 0);
    expect_same(h.page.cat, view);

    // Check marks from every side: all files, a folder in the tree, a row of the list.
    h.page.cat.check_files({});
    expect_same(h.page.cat, view);
    tree_item *root = h.page.cat.tree().first_root();
    ASSERT_NE(root, nullptr);
    h.page.cat.on_tree_check_click(root);
    expect_same(h.page.cat, view);
    h.page.cat.on_tree_check_click(root);
    ASSERT_FALSE(h.page.cat.list().rows.empty());
    h.page.cat.click_row_check(0);
    expect_same(h.page.cat, view);
    // The last row is clicked as well as the first, since a list may open with subfolders and end
    // with files.
    const uint32_t last = (uint32_t)h.page.cat.list().rows.size() - 1;
    h.page.cat.click_row_check((int)last);
    expect_same(h.page.cat, view);

    // Stopping discards the results, and the view must learn of it through cleared().
    EXPECT_EQ(h.stop(), 0);
    EXPECT_TRUE(view.nodes.empty());
    EXPECT_TRUE(view.roots.empty());
  }
}

TEST(CatalogueEvents, AFolderRowFindsItsFolderByIdNotByItsText) {
  catalogue cat;
  cat.set_drive_text("d");
  auto batch = std::make_unique<path_batch>();
  // Two sibling folders whose names differ only in a trailing blank, which a text read back loses.
  batch->add("d/a ");
  batch->add("d/a");
  cat.on_deep_results(std::move(batch));
  tree_item *root = cat.item_of("d");
  ASSERT_NE(root, nullptr);
  // Selecting the parent fills the list with its two subfolders as rows.
  cat.select_item(root);
  ASSERT_EQ(cat.list().rows.size(), 2u);
  EXPECT_EQ(cat.list().rows[0].id, cat.folder_of("d/a "));
  // Only the folder with the trailing blank may be checked; a search by trimmed text could have
  // hit "d/a" instead.
  cat.click_row_check(0);
  EXPECT_TRUE(cat.item_of("d/a ")->checked);
  EXPECT_FALSE(cat.item_of("d/a")->checked);
  cat.click_row_check(1);
  EXPECT_TRUE(cat.item_of("d/a")->checked);
}
