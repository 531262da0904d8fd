// The folder tree model.
#include "control/folder_tree.h"

tree_item *folder_tree::insert(tree_item *parent, const std::string &text, const std::string &icon) {
  auto item = std::make_unique<tree_item>();
  item->text = text;
  item->icon = icon;
  item->parent = parent;
  tree_item *raw = item.get();
  if (parent == nullptr)
    roots_.push_back(std::move(item));
  else
    parent->children.push_back(std::move(item));
  return raw;
}

void folder_tree::clear() {
  selected = nullptr;
  roots_.clear();
}

namespace {
size_t count_items(const std::vector<std::unique_ptr<tree_item>> &items) {
  size_t n = items.size();
  for (const auto &i : items)
    n += count_items(i->children);
  return n;
}
} // namespace

size_t folder_tree::size() const { return count_items(roots_); }
