// The result catalogue: files every found file under a folder path, builds the folder tree from
// those paths (one item per folder with the number of files beneath it), fills the file list of the
// selected folder, and keeps the user's check marks as per-folder lists of checked files, which is
// all the export reads.
//
// Folder paths begin with the drive text (the scanned device's name after its last "\" or "/"):
// file-system results go under drive + their directory ("/#未知父目录#" when the lister found no
// parent; "$RECYCLE.BIN" shown as "回收站"), carved results under drive + " 深度扫描结果/" + category
// folder + "/" + extension. Records stay owned by found_files and the result list of the scan's carve
// session; the catalogue holds pointers.
//
// Identities: every folder of the tree has an id (folder_id) and every listed file is the pair of
// its folder and its place in the folder's list (files are only ever appended), so a view maps
// rows without reading display texts back. An observer hears of every change as it happens:
// folders inserted, files appended to a folder's list, counts changed, check marks changed.
//
// Threads: the result collector files records (file_fs_entry, file_deep_record) under the catalogue
// lock; everything else runs on the window's thread, which takes the lock where it reads the two
// folder maps.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "control/folder_tree.h"
#include "control/message_port.h"

struct file_entry;
struct carve_result_t;

using fs_folder_map = std::map<std::string, std::vector<file_entry *>>;
using deep_folder_map = std::map<std::string, std::vector<carve_result_t *>>;

constexpr const char *UNKNOWN_PARENT_FOLDER = "#未知父目录#";
constexpr const char *RECYCLE_BIN_FOLDER = "回收站";
constexpr const char *DEEP_ROOT_SUFFIX = " 深度扫描结果";
constexpr const char *HINT_NOTHING_CHECKED = "找到需要恢复的文件进行勾选，然后点击“恢复”按钮进行恢复。";

// The drive text of a device name: the text after its last "\" or "/" (C: for \\.\C:).
std::string drive_text_of(const std::string &device);
// Folder path of a file-system entry's name (full path from "/", or a bare name without parent).
std::string fs_folder_path(const std::string &drive, const std::string &name);
// Folder path of a carved file of that extension (null or empty = none).
std::string deep_folder_path(const std::string &drive, const char *extension);
// "%d KB" of bytes / 1024; at least 1 KB when tested_size is not 0.
std::string size_kb_text(uint64_t bytes, uint64_t tested_size);
// Local time as "%d/%02d/%02d %02d:%02d"; empty for 0 or a time that does not convert.
std::string date_text(int64_t mtime);
// Last component of an entry name (all of it without "/").
std::string entry_base_name(const char *name);

// A file of the catalogue: its folder and its place in the folder's list.
struct file_ref {
  folder_id folder = 0;
  uint32_t index = 0;
};

// Hears of the catalogue's changes, on the window thread, after each has been made.
class catalogue_observer {
public:
  virtual ~catalogue_observer() = default;
  // A folder was appended to parent's children (parent 0: to the roots).
  virtual void folder_inserted(folder_id parent, folder_id id) = 0;
  // count files were appended to the folder's list, the first at index first.
  virtual void files_inserted(folder_id folder, uint32_t first, uint32_t count) = 0;
  // The number of files beneath the folder changed (its text with it).
  virtual void count_changed(folder_id folder) = 0;
  // The check mark of the folder or of files of its list changed.
  virtual void check_changed(folder_id folder) = 0;
  // Everything went (the results were discarded).
  virtual void cleared() = 0;
};

class catalogue {
public:
  // The observer (null for none); it must outlive the catalogue or be taken away first.
  void set_observer(catalogue_observer *o) { observer_ = o; }

  // What a view reads (window thread). folder: null for an unknown id.
  const tree_item *folder(folder_id id) const { return tree_.find(id); }
  folder_id folder_of(const std::string &path) const;
  std::string folder_path(folder_id id) const;
  // Files of the folder's list announced so far.
  uint32_t listed_files(folder_id id) const;
  // A listed file's name, and whether it is checked.
  std::string file_name(file_ref f) const;
  bool file_checked(file_ref f) const;
  // The record behind a listed file: its file-system entry or its carved candidate (the other one
  // null; both null when the folder's list does not hold f). The records stay the scan's.
  struct file_record {
    file_entry *entry = nullptr;
    carve_result_t *candidate = nullptr;
  };
  file_record record_of(file_ref f) const;

  void set_drive_text(const std::string &drive) { drive_ = drive; }

  // The file types the user chose (extension -> category number). While active, a file whose
  // extension the filter window offers (FileType.xml lists it under a category other than Office)
  // but the choice leaves out is not filed: it is missing from the tree, the lists, the counts and
  // the export. Extensions the window does not offer are kept. File-system entries are matched by
  // their name's extension lower-cased, carved records by their extension as it stands. Set before
  // the scan files anything (it reads FileType.xml then).
  void set_type_filter(const std::map<std::string, int> &chosen, bool active);
  // True when the active filter leaves out files of that extension.
  bool type_left_out(const std::string &extension) const;
  bool type_filter_active() const { return type_filter_active_; }
  const std::string &drive_text() const { return drive_; }

  // Collector thread. file_fs_entry returns the folder path, empty when the type filter leaves the
  // entry out; file_deep_record returns false when it leaves the record out, and on_deep_results
  // then passes over its path.
  std::string file_fs_entry(file_entry *e);
  // Folder path of a record (no filing).
  std::string deep_path(const carve_result_t *r) const;
  bool file_deep_record(carve_result_t *r, const std::string &path);

  // Window thread.
  void on_fs_results();
  void on_deep_results(std::unique_ptr<path_batch> batch);
  void show_folder();
  // Changes the tree's selection; shows the folder when the selection changed.
  void select_item(tree_item *item);
  void on_tree_check_click(tree_item *item);
  void update_checked(tree_item *item);
  void recount_checked();
  // After the list control toggled the selected row's check box.
  void on_list_click();
  // What a click on a row's check box does: toggles it, selects the row, then on_list_click.
  void click_row_check(int row);
  // The tree item of a folder path; null when none.
  tree_item *item_of(const std::string &path) const;
  // Empties everything: maps, tree, list, counts.
  void discard();

  // Checks every filed file for which keep(folder path, file name) is true (all when keep is
  // empty): the checked lists of every folder are rebuilt, tree marks are left alone.
  void check_files(const std::function<bool(const std::string &, const std::string &)> &keep);
  // The same with the filed records themselves: keep_fs(folder path, entry) for the file-system
  // entries, keep_deep(folder path, record) for the carved candidates.
  void check_entries(const std::function<bool(const std::string &, const file_entry *)> &keep_fs,
                     const std::function<bool(const std::string &, const carve_result_t *)> &keep_deep);

  // Copies of the folder maps, taken under the lock.
  fs_folder_map fs_folders_copy() const;
  deep_folder_map deep_folders_copy() const;
  size_t fs_folder_count() const;
  size_t deep_folder_count() const;

  // What the scanning page renders (window thread).
  const folder_tree &tree() const { return tree_; }
  const file_list_model &list() const { return list_; }
  const std::map<std::string, tree_item *> &path_to_item() const { return path_to_item_; }
  const std::map<const tree_item *, std::string> &item_to_path() const { return item_to_path_; }
  // The checked files of every folder: all the export reads (it takes a copy when it starts).
  const fs_folder_map &fs_checked() const { return fs_checked_; }
  const deep_folder_map &deep_checked() const { return deep_checked_; }
  // Sets the checked list of one file-system folder as a whole (what its check boxes give; the
  // same entry twice is two files to export).
  void set_fs_checked(const std::string &path, std::vector<file_entry *> entries);
  // Unchecks every file (tree marks are left alone).
  void uncheck_all_files();
  const std::vector<file_entry *> &shown_fs_files() const { return shown_fs_files_; }
  const std::vector<carve_result_t *> &shown_deep_files() const { return shown_deep_files_; }
  int found_count() const { return found_count_; }
  int root_expanded() const { return root_expanded_; }
  int folder_row_count() const { return folder_row_count_; }
  int checked_fs_count() const { return checked_fs_count_; }
  int checked_deep_count() const { return checked_deep_count_; }
  const std::string &hint_text() const { return hint_text_; }

private:
  tree_item *create_folder_item(const std::string &path, int n);
  // n more files of the folder's list were announced.
  void list_files(tree_item *item, int n);
  void checks_changed(const tree_item *item);
  void add_count(tree_item *item, int n);
  void set_descendants(tree_item *item, bool state);

  folder_tree tree_;
  file_list_model list_;
  std::map<std::string, tree_item *> path_to_item_;
  std::map<const tree_item *, std::string> item_to_path_;
  fs_folder_map fs_checked_;
  deep_folder_map deep_checked_;
  std::vector<file_entry *> shown_fs_files_;
  std::vector<carve_result_t *> shown_deep_files_;
  int found_count_ = 0;
  int root_expanded_ = 0;
  int folder_row_count_ = 0;
  int checked_fs_count_ = 0;
  int checked_deep_count_ = 0;
  std::string hint_text_ = HINT_NOTHING_CHECKED;
  std::string drive_;
  catalogue_observer *observer_ = nullptr;
  std::map<std::string, int> type_filter_;
  bool type_filter_active_ = false;
  std::set<std::string> type_filter_out_; // offered by the window, not chosen
  std::map<folder_id, uint32_t> listed_;
  mutable std::mutex lock_; // the catalogue lock: guards the two folder maps
  fs_folder_map fs_folders_;
  deep_folder_map deep_folders_;
};
