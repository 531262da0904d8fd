// The result catalogue: filing, the folder tree_, the file list_ and the check marks.
#include "control/catalogue.h"

#include <algorithm>
#include <set>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "carve/result_list.h"
#include "control/file_types.h"
#include "control/platform.h"
#include "fs/dir.h"

namespace {

// Keeps the files a scan finds, sorted into folders, and runs the tree, the file list and the
// check marks built on them. The filing methods store pointers by path in fs_folders_ and
// deep_folders_; on_fs_results and on_deep_results later turn those paths into tree items and
// raise the counts. show_folder fills the list from the selected item, and clicks in the tree or
// the list change fs_checked_ and deep_checked_. lock_ guards the two folder maps, which are used
// from more than one thread, and it is released before the observer is called.
const char *const RECYCLE_BIN_NAME = "$RECYCLE.BIN";
const char *const TEN_SPACES = "          ";

std::string count_text(int n) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "   (%d个文件)", n);
  return buf;
}

// The search goes on after the inserted text, so a replacement that contains the searched text is
// not replaced again without end. from must not be empty, because an empty text is found at every
// position.
void replace_all(std::string &s, const std::string &from, const std::string &to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// Extension of an entry name, lower-cased: the text after the last "." of its last component
// (empty without one).
std::string lower_extension(const char *name) {
  if (name == nullptr)
    return {};
  // The search for the dot starts at the last slash, so a dot in a folder name does not count:
  // /a.b/readme has no extension, and /a.b/x.TAR.GZ gives gz.
  const char *slash = std::strrchr(name, '/');
  const char *dot = std::strrchr(slash != nullptr ? slash : name, '.');
  if (dot == nullptr)
    return {};
  std::string ext(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return (char)std::tolower(ch); });
  return ext;
}

// Text cut before its last "(" (whole when there is none).
std::string before_last_paren(const std::string &s) {
  // Cutting at the last parenthesis keeps those in the folder's own name: "photos (1)   (3个文件)"
  // loses only the count.
  const size_t p = s.rfind('(');
  return p == std::string::npos ? s : s.substr(0, p);
}

} // namespace

std::string drive_text_of(const std::string &device) {
  const size_t p = device.find_last_of("\\/");
  return p == std::string::npos ? device : device.substr(p + 1);
}

// A name that starts with a slash carries its own path: with drive E:, /a/b.txt goes to E:/a. A
// bare name such as b.txt goes to the UNKNOWN_PARENT_FOLDER folder under the drive.
std::string fs_folder_path(const std::string &drive, const std::string &name) {
  std::string full;
  if (!name.empty() && name[0] == '/')
    full = drive + name;
  else
    full = drive + "/" + UNKNOWN_PARENT_FOLDER + "/" + name;
  std::string folder = full.substr(0, full.rfind('/'));
  replace_all(folder, RECYCLE_BIN_NAME, RECYCLE_BIN_FOLDER);
  return folder;
}

std::string deep_folder_path(const std::string &drive, const char *extension) {
  const std::string ext = extension != nullptr ? extension : "";
  return drive + DEEP_ROOT_SUFFIX + "/" + category_folder_name(file_category(ext)) + "/" + ext;
}

std::string size_kb_text(uint64_t bytes, uint64_t tested_size) {
  int32_t k = (int32_t)(bytes / 1024);
  // Kilobytes are rounded down, so 2047 bytes show as 1 KB. A file of 300 bytes would come out as
  // 0 and is raised to 1 KB, as long as tested_size is not 0.
  if (k <= 0 && tested_size != 0)
    k = 1;
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%d KB", k);
  return buf;
}

std::string date_text(int64_t mtime) {
  if (mtime == 0)
    return {};
  const time_t t = (time_t)mtime;
  struct tm tm;
  if (!local_time(t, &tm))
    return {};
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%d/%02d/%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min);
  return buf;
}

std::string entry_base_name(const char *name) {
  if (name == nullptr)
    return {};
  const char *slash = std::strrchr(name, '/');
  return slash ? slash + 1 : name;
}

// ---- filing (collector thread) ----

std::string catalogue::file_fs_entry(file_entry *e) {
  // The result is the folder path the entry was filed under, or an empty text when the type filter
  // leaves it out. Only the pointer is kept, so the entry must stay alive until discard has
  // dropped it.
  if (type_filter_active_ && type_left_out(lower_extension(e->name)))
    return {};
  const std::string path = fs_folder_path(drive_, e->name ? e->name : "");
  std::lock_guard<std::mutex> g(lock_);
  fs_folders_[path].push_back(e);
  return path;
}

std::string catalogue::deep_path(const carve_result_t *r) const { return deep_folder_path(drive_, r->extension); }

// path must be the same text that on_deep_results later gets in its batch, because the records are
// looked up under it. A false result means the filter left the record out and nothing was stored.
bool catalogue::file_deep_record(carve_result_t *r, const std::string &path) {
  if (type_filter_active_ && type_left_out(r->extension != nullptr ? r->extension : ""))
    return false;
  std::lock_guard<std::mutex> g(lock_);
  deep_folders_[path].push_back(r);
  return true;
}

fs_folder_map catalogue::fs_folders_copy() const {
  std::lock_guard<std::mutex> g(lock_);
  return fs_folders_;
}

deep_folder_map catalogue::deep_folders_copy() const {
  std::lock_guard<std::mutex> g(lock_);
  return deep_folders_;
}

size_t catalogue::fs_folder_count() const {
  std::lock_guard<std::mutex> g(lock_);
  return fs_folders_.size();
}

size_t catalogue::deep_folder_count() const {
  std::lock_guard<std::mutex> g(lock_);
  return deep_folders_.size();
}

// ---- the tree_ (window thread) ----

tree_item *catalogue::item_of(const std::string &path) const {
  const auto it = path_to_item_.find(path);
  return it == path_to_item_.end() ? nullptr : it->second;
}

// Makes missing ancestors first, so that a new folder has a parent to hang from. In an empty tree,
// E:/a/b with 3 files makes E:, a and b, each counting 3. E:/a/c with 2 files then finds a, and
// add_count raises a and E: to 5 before c is made. A path without a slash becomes a root.
tree_item *catalogue::create_folder_item(const std::string &path, int n) {
  const size_t k = path.rfind('/');
  tree_item *item;
  if (k == std::string::npos) {
    item = tree_.insert(nullptr, path + count_text(n), "drive");
  } else {
    const std::string name = path.substr(k + 1);
    const std::string parent_path = path.substr(0, k);
    tree_item *parent = item_of(parent_path);
    if (parent == nullptr)
      parent = create_folder_item(parent_path, n);
    else
      add_count(parent, n);
    item = tree_.insert(parent, name + count_text(n), "folder");
  }
  item->data = n;
  path_to_item_[path] = item;
  item_to_path_[item] = path;
  if (observer_ != nullptr)
    observer_->folder_inserted(item->parent != nullptr ? item->parent->id : 0, item->id);
  return item;
}

// listed_ holds how many files of a folder have been announced, and new ones follow on: after 5, a
// call with 3 announces first 5, count 3. file_name, record_of and file_checked refuse an index at
// or above that number, so files filed but not yet announced stay out of reach.
void catalogue::list_files(tree_item *item, int n) {
  uint32_t &listed = listed_[item->id];
  const uint32_t first = listed;
  listed += (uint32_t)n;
  if (observer_ != nullptr)
    observer_->files_inserted(item->id, first, (uint32_t)n);
}

void catalogue::checks_changed(const tree_item *item) {
  if (observer_ != nullptr && item != nullptr)
    observer_->check_changed(item->id);
}

folder_id catalogue::folder_of(const std::string &path) const {
  const tree_item *item = item_of(path);
  return item != nullptr ? item->id : 0;
}

std::string catalogue::folder_path(folder_id id) const {
  const auto it = item_to_path_.find(tree_.find(id));
  return it == item_to_path_.end() ? std::string() : it->second;
}

uint32_t catalogue::listed_files(folder_id id) const {
  const auto it = listed_.find(id);
  return it == listed_.end() ? 0 : it->second;
}

std::string catalogue::file_name(file_ref f) const {
  if (f.index >= listed_files(f.folder))
    return {};
  const std::string path = folder_path(f.folder);
  std::lock_guard<std::mutex> g(lock_);
  const auto fit = fs_folders_.find(path);
  if (fit != fs_folders_.end())
    return f.index < fit->second.size() ? entry_base_name(fit->second[f.index]->name) : std::string();
  const auto dit = deep_folders_.find(path);
  if (dit != deep_folders_.end() && f.index < dit->second.size())
    return dit->second[f.index]->name;
  return {};
}

// Fills at most one of entry and candidate; an index out of range fills neither. A path found
// among the file system folders is not looked up among the deep ones.
catalogue::file_record catalogue::record_of(file_ref f) const {
  file_record r;
  if (f.index >= listed_files(f.folder))
    return r;
  const std::string path = folder_path(f.folder);
  std::lock_guard<std::mutex> g(lock_);
  const auto fit = fs_folders_.find(path);
  if (fit != fs_folders_.end()) {
    if (f.index < fit->second.size())
      r.entry = fit->second[f.index];
    return r;
  }
  const auto dit = deep_folders_.find(path);
  if (dit != deep_folders_.end() && f.index < dit->second.size())
    r.candidate = dit->second[f.index];
  return r;
}

bool catalogue::file_checked(file_ref f) const {
  if (f.index >= listed_files(f.folder))
    return false;
  const std::string path = folder_path(f.folder);
  std::lock_guard<std::mutex> g(lock_);
  const auto fit = fs_folders_.find(path);
  if (fit != fs_folders_.end()) {
    const auto c = fs_checked_.find(path);
    return f.index < fit->second.size() && c != fs_checked_.end() &&
           std::find(c->second.begin(), c->second.end(), fit->second[f.index]) != c->second.end();
  }
  const auto dit = deep_folders_.find(path);
  if (dit != deep_folders_.end()) {
    const auto c = deep_checked_.find(path);
    return f.index < dit->second.size() && c != deep_checked_.end() &&
           std::find(c->second.begin(), c->second.end(), dit->second[f.index]) != c->second.end();
  }
  return false;
}

// Climbs to the root first and then updates from the top down, so the number of each ancestor
// includes the files in folders below it. item->data holds the number itself; the text is rebuilt
// from it and not parsed.
void catalogue::add_count(tree_item *item, int n) {
  if (item->parent != nullptr)
    add_count(item->parent, n);
  const int c = item->data;
  char buf[64];
  std::snprintf(buf, sizeof(buf), "(%d个文件)", n + c);
  item->text = before_last_paren(item->text) + buf;
  item->data = n + c;
  if (observer_ != nullptr)
    observer_->count_changed(item->id);
}

void catalogue::on_fs_results() {
  // Works on a copy, so lock_ is free while the tree grows and the observer is called; an observer
  // can then call file_name, which takes lock_ itself. Counts are added to those already there, so
  // a second run over the same folders would count their files again.
  fs_folder_map folders = fs_folders_copy();
  for (const auto &[path, entries] : folders) {
    if (entries.empty())
      continue;
    const int n = (int)entries.size();
    tree_item *item = item_of(path);
    if (item != nullptr)
      add_count(item, n); // a folder made earlier as someone's ancestor
    else
      item = create_folder_item(path, n);
    list_files(item, n);
    found_count_ += n;
  }
  if (tree_item *first = tree_.first_root())
    first->expanded = true;
}

void catalogue::on_deep_results(std::unique_ptr<path_batch> batch) {
  if (!batch)
    return;
  for (size_t i = 0; i < batch->size(); i++) {
    const std::string &path = batch->path(i);
    if (type_filter_active_ && !type_filter_out_.empty()) {
      // A record the filter left out was announced but not filed.
      std::lock_guard<std::mutex> g(lock_);
      // A path from deep_path ends in the record's extension, and the filter judges by extension,
      // so a folder is left out as a whole or not at all. Its absence from the map is enough to
      // tell.
      if (deep_folders_.find(path) == deep_folders_.end())
        continue;
    }
    tree_item *item = item_of(path);
    if (item != nullptr)
      add_count(item, 1);
    else
      item = create_folder_item(path, 1);
    list_files(item, 1);
    found_count_ += 1;
  }
  if (root_expanded_ == 0) {
    if (tree_item *first = tree_.first_root())
      first->expanded = true;
    root_expanded_ = 1;
  }
}

// ---- the file list_ ----

void catalogue::show_folder() {
  // Everything shown is emptied before the checks that return early, so with no selection the list
  // is blank and on_list_click finds no files of an earlier folder.
  list_.clear();
  shown_fs_files_.clear();
  shown_deep_files_.clear();
  folder_row_count_ = 0;
  tree_item *item = tree_.selected;
  if (item == nullptr)
    return;
  const auto pit = item_to_path_.find(item);
  if (pit == item_to_path_.end())
    return;
  const std::string path = pit->second;
  const bool folder_check = item->checked;
  std::lock_guard<std::mutex> g(lock_);
  const auto fit = fs_folders_.find(path);
  const auto dit = fit == fs_folders_.end() ? deep_folders_.find(path) : deep_folders_.end();
  // One row per child folder and per file: made to size, a folder of a million files holds no
  // room for a million more.
  list_.rows.reserve(item->children.size() + (fit != fs_folders_.end()   ? fit->second.size()
                                              : dit != deep_folders_.end() ? dit->second.size()
                                                                           : 0));
  // Folder rows come first and folder_row_count_ counts them, which on_list_click relies on: with
  // 2 folders, row 3 is the shown file with index 1. row.id is a tree item's id here, but an index
  // into the shown files in the rows below.
  for (const auto &child : item->children) {
    file_row row;
    row.columns[0] = TEN_SPACES + child->text;
    row.id = child->id;
    row.icon = "folder";
    row.checked = child->checked;
    row.columns[3] = path;
    list_.rows.push_back(row);
    folder_row_count_++;
  }
  if (fit != fs_folders_.end()) {
    shown_fs_files_ = fit->second;
    // A file checked on its own (marks restored from a saved session) shows its mark even when
    // its folder is not checked.
    const auto marks = fs_checked_.find(path);
    // A set spares each row a walk through the whole list of marks, which in a fully marked folder
    // would make the work grow with the square of the file count.
    const std::set<const file_entry *> marked =
        marks == fs_checked_.end() ? std::set<const file_entry *>() : std::set<const file_entry *>(marks->second.begin(), marks->second.end());
    for (size_t i = 0; i < shown_fs_files_.size(); i++) {
      const file_entry *e = shown_fs_files_[i];
      file_row row;
      row.id = (uint32_t)i;
      row.columns[0] = TEN_SPACES + entry_base_name(e->name);
      const size_t dot = row.columns[0].rfind('.');
      row.icon = "." + (dot == std::string::npos ? std::string() : row.columns[0].substr(dot + 1));
      row.checked = folder_check || marked.count(e) != 0;
      row.columns[1] = date_text(e->mtime);
      row.columns[2] = size_kb_text(e->size, e->size);
      row.columns[3] = path;
      row.columns[4] = "预览";
      list_.rows.push_back(row);
    }
    return;
  }
  if (dit != deep_folders_.end()) {
    shown_deep_files_ = dit->second;
    const auto marks = deep_checked_.find(path);
    const std::set<const carve_result_t *> marked =
        marks == deep_checked_.end() ? std::set<const carve_result_t *>() : std::set<const carve_result_t *>(marks->second.begin(), marks->second.end());
    for (size_t i = 0; i < shown_deep_files_.size(); i++) {
      const carve_result_t *r = shown_deep_files_[i];
      file_row row;
      row.id = (uint32_t)i;
      row.columns[0] = TEN_SPACES + std::string(r->name);
      row.icon = "." + std::string(r->extension ? r->extension : "");
      row.checked = folder_check || marked.count(r) != 0;
      row.columns[2] = size_kb_text(r->expected_size != 0 ? r->expected_size : r->size, r->size);
      row.columns[3] = path;
      row.columns[4] = "预览";
      list_.rows.push_back(row);
    }
  }
}

void catalogue::select_item(tree_item *item) {
  if (tree_.selected == item)
    return;
  tree_.selected = item;
  show_folder();
}

// ---- check marks ----

void catalogue::update_checked(tree_item *item) {
  const auto pit = item_to_path_.find(item);
  if (pit == item_to_path_.end())
    return;
  const std::string &path = pit->second;
  {
    std::lock_guard<std::mutex> g(lock_);
    const auto fit = fs_folders_.find(path);
    // A checked folder marks all the files filed in it so far, and an unchecked one loses its
    // entry. A folder that exists only as a parent of others is in neither map, so nothing is
    // marked for it.
    if (fit != fs_folders_.end()) {
      if (item->checked)
        fs_checked_[path] = fit->second;
      else
        fs_checked_.erase(path);
    } else {
      const auto dit = deep_folders_.find(path);
      if (dit != deep_folders_.end()) {
        if (item->checked)
          deep_checked_[path] = dit->second;
        else
          deep_checked_.erase(path);
      }
    }
  }
  recount_checked();
  checks_changed(item);
}

void catalogue::recount_checked() {
  // Both totals are counted afresh from the maps and not adjusted step by step, so this must run
  // after a change to either map, whatever the change was.
  checked_fs_count_ = 0;
  for (const auto &[path, files] : fs_checked_)
    checked_fs_count_ += (int)files.size();
  checked_deep_count_ = 0;
  for (const auto &[path, records] : deep_checked_)
    checked_deep_count_ += (int)records.size();
  const int total = checked_fs_count_ + checked_deep_count_;
  if (total <= 0) {
    hint_text_ = HINT_NOTHING_CHECKED;
  } else {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "已勾选%d个文件。", total);
    hint_text_ = buf;
  }
}

// Covers everything below item but not item itself; the callers set its state and call
// update_checked for it.
void catalogue::set_descendants(tree_item *item, bool state) {
  for (const auto &child : item->children) {
    child->checked = state;
    update_checked(child.get());
    set_descendants(child.get(), state);
  }
}

void catalogue::on_tree_check_click(tree_item *item) {
  if (item == nullptr)
    return;
  const bool old_state = item->checked;
  const bool new_state = !old_state;
  item->checked = new_state;
  set_descendants(item, new_state);
  // Ancestors follow when every other child of theirs already has the new state.
  for (tree_item *child = item; child->parent != nullptr; child = child->parent) {
    tree_item *parent = child->parent;
    // This works in both directions. With children a and b checked, unchecking a stops here
    // because b still has the old state, and the parent stays checked; unchecking b afterwards
    // unchecks the parent too. The climb ends at the first ancestor that keeps its state.
    bool other_has_old = false;
    for (const auto &sibling : parent->children)
      if (sibling.get() != child && sibling->checked == old_state)
        other_has_old = true;
    if (other_has_old)
      break;
    parent->checked = new_state;
    checks_changed(parent);
  }
  if (tree_.selected == item)
    show_folder();
  update_checked(item);
  select_item(item);
}

void catalogue::on_list_click() {
  const int row = list_.selected;
  if (row < 0 || row >= (int)list_.rows.size())
    return;
  tree_item *item = tree_.selected;
  const auto pit = item_to_path_.find(item);
  if (item == nullptr || pit == item_to_path_.end())
    return;
  const std::string path = pit->second;
  if (row < folder_row_count_) {
    // The row already holds its new state, as click_row_check flips it before calling here, so a
    // child that differs from it is brought into line. A row whose item is not a child of the
    // selected folder is ignored.
    const bool row_check = list_.rows[(size_t)row].checked;
    tree_item *child = tree_.find(list_.rows[(size_t)row].id);
    if (child != nullptr && child->parent == item && child->checked != row_check) {
      child->checked = row_check;
      set_descendants(child, row_check);
      update_checked(child);
    }
    return;
  }
  if (!shown_fs_files_.empty()) {
    // The marks are rebuilt from all the file rows and not just the clicked one, so the new list
    // replaces whatever was marked in this folder. With no row checked, an empty list is stored,
    // which counts as 0.
    std::vector<file_entry *> chosen;
    for (size_t i = 0; i < shown_fs_files_.size(); i++) {
      const size_t r = (size_t)folder_row_count_ + i;
      if (r < list_.rows.size() && list_.rows[r].checked)
        chosen.push_back(shown_fs_files_[i]);
    }
    fs_checked_[path] = chosen;
  } else if (!shown_deep_files_.empty()) {
    std::vector<carve_result_t *> chosen;
    for (size_t i = 0; i < shown_deep_files_.size(); i++) {
      const size_t r = (size_t)folder_row_count_ + i;
      if (r < list_.rows.size() && list_.rows[r].checked)
        chosen.push_back(shown_deep_files_[i]);
    }
    deep_checked_[path] = chosen;
  }
  recount_checked();
  checks_changed(item);
}

void catalogue::click_row_check(int row) {
  if (row < 0 || row >= (int)list_.rows.size())
    return;
  list_.rows[(size_t)row].checked = !list_.rows[(size_t)row].checked;
  list_.selected = row;
  on_list_click();
}

void catalogue::check_files(const std::function<bool(const std::string &, const std::string &)> &keep) {
  // An empty keep means that every file is checked. It is passed on as two empty functions,
  // because the wrappers below would call keep, and calling an empty std::function throws.
  if (!keep) {
    check_entries({}, {});
    return;
  }
  check_entries([&](const std::string &path, const file_entry *e) { return keep(path, entry_base_name(e->name)); },
                [&](const std::string &path, const carve_result_t *r) { return keep(path, r->name); });
}

void catalogue::check_entries(const std::function<bool(const std::string &, const file_entry *)> &keep_fs,
                              const std::function<bool(const std::string &, const carve_result_t *)> &keep_deep) {
  fs_checked_.clear();
  deep_checked_.clear();
  {
    // keep_fs and keep_deep run with lock_ held, so they must not call a method that takes it,
    // such as file_name.
    std::lock_guard<std::mutex> g(lock_);
    for (const auto &[path, entries] : fs_folders_) {
      std::vector<file_entry *> chosen;
      for (file_entry *e : entries)
        if (!keep_fs || keep_fs(path, e))
          chosen.push_back(e);
      if (!chosen.empty())
        fs_checked_[path] = chosen;
    }
    for (const auto &[path, records] : deep_folders_) {
      std::vector<carve_result_t *> chosen;
      for (carve_result_t *r : records)
        if (!keep_deep || keep_deep(path, r))
          chosen.push_back(r);
      if (!chosen.empty())
        deep_checked_[path] = chosen;
    }
  }
  recount_checked();
  // Folders without marks are announced as well, because one that has just lost its marks has
  // changed too.
  for (const auto &[path, item] : path_to_item_)
    checks_changed(item);
}

void catalogue::discard() {
  {
    std::lock_guard<std::mutex> g(lock_);
    fs_folders_.clear();
    deep_folders_.clear();
  }
  fs_checked_.clear();
  deep_checked_.clear();
  shown_fs_files_.clear();
  shown_deep_files_.clear();
  // These maps hold pointers to tree items, so they are emptied before tree_.clear() and do not
  // outlast what they point to.
  path_to_item_.clear();
  item_to_path_.clear();
  listed_.clear();
  list_.clear();
  tree_.clear();
  found_count_ = 0;
  root_expanded_ = 0;
  folder_row_count_ = 0;
  checked_fs_count_ = 0;
  checked_deep_count_ = 0;
  hint_text_ = HINT_NOTHING_CHECKED;
  if (observer_ != nullptr)
    observer_->cleared();
}

// Replaces the marks of this folder and does not add to them. The path need not have a tree item:
// item_of then gives null, which checks_changed passes over.
void catalogue::set_fs_checked(const std::string &path, std::vector<file_entry *> entries) {
  fs_checked_[path] = std::move(entries);
  recount_checked();
  checks_changed(item_of(path));
}

void catalogue::uncheck_all_files() {
  fs_checked_.clear();
  deep_checked_.clear();
  recount_checked();
  for (const auto &[path, item] : path_to_item_)
    checks_changed(item);
}

void catalogue::set_type_filter(const std::map<std::string, int> &chosen, bool active) {
  type_filter_ = chosen;
  type_filter_active_ = active;
  type_filter_out_.clear();
  if (!active)
    return;
  // The choice is turned into a set of extensions to leave out. If a category lists jpg and png
  // and only jpg is chosen, png is left out, while an extension that no category lists is kept.
  // The set is consulted when a file is filed, so a later change does not remove files already in
  // the folder maps.
  for (const file_type_category &c : file_type_categories()) {
    if (c.number == CATEGORY_OFFICE)
      continue; // the window has no Office category, so nothing of it can be chosen
    for (const std::string &ext : c.extensions)
      if (chosen.find(ext) == chosen.end())
        type_filter_out_.insert(ext);
  }
}

bool catalogue::type_left_out(const std::string &extension) const {
  return type_filter_active_ && type_filter_out_.count(extension) != 0;
}
