// Models that the scanning page renders: the folder tree (one item per folder, with its file count
// in the data word and a check mark) and the file list of the selected folder. They hold state only;
// the catalogue decides what goes into them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Identity of a folder of the tree: given when the folder is inserted, never given again (not even
// after the tree was cleared); 0 is none.
using folder_id = uint32_t;

struct tree_item {
  folder_id id = 0;
  std::string text;       // last path component + "   (N个文件)"
  int data = 0;           // the count N
  bool checked = false;
  bool expanded = false;
  std::string icon;       // icon key: "folder" (a drive root: "drive")
  tree_item *parent = nullptr;
  std::vector<std::unique_ptr<tree_item>> children;
};

class folder_tree {
public:
  // Appends an item as the last child of parent (a root when parent is null).
  tree_item *insert(tree_item *parent, const std::string &text, const std::string &icon);
  void clear();
  const std::vector<std::unique_ptr<tree_item>> &roots() const { return roots_; }
  tree_item *first_root() const { return roots_.empty() ? nullptr : roots_.front().get(); }
  // The item of an id; null when none.
  tree_item *find(folder_id id) const;
  tree_item *selected = nullptr;
  // Number of items in the tree.
  size_t size() const;

private:
  std::vector<std::unique_ptr<tree_item>> roots_;
  std::map<folder_id, tree_item *> by_id_;
  folder_id next_id_ = 1;
};

// One row of the file list: five column texts (name, date, size, folder path, "预览"), a check box
// and an icon key ("folder" for folder rows, "." + extension for files).
struct file_row {
  std::string columns[5];
  // A folder row: the folder's id; a file row: the file's place in the folder's list.
  uint32_t id = 0;
  bool checked = false;
  std::string icon;
};

struct file_list_model {
  std::vector<file_row> rows;
  int selected = -1;      // selected row, -1 for none
  void clear() {
    rows = std::vector<file_row>(); // the room of a large folder goes with its rows
    selected = -1;
  }
};
