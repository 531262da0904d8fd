// The folder tree model.
#include "control/folder_tree.h"

// Each item is allocated on its own, so the raw pointers in by_id_ and parent stay valid when a
// children vector grows.
tree_item *folder_tree::insert(tree_item *parent, const std::string &text, const std::string &icon) {
  auto item = std::make_unique<tree_item>();
  item->text = text;
  item->icon = icon;
  item->parent = parent;
  item->id = next_id_++;
  tree_item *raw = item.get();
  by_id_[raw->id] = raw;
  if (parent == nullptr)
    roots_.push_back(std::move(item));
  else
    parent->children.push_back(std::move(item));
  return raw;
}

void folder_tree::clear() {
  // Would dangle once the roots are freed. next_id_ is deliberately left alone, so an id from
  // before the clear finds null, not a new folder.
  selected = nullptr;
  roots_.clear();
  by_id_.clear();
}

tree_item *folder_tree::find(folder_id id) const {
  const auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

namespace {
// Counts this level, then recurses: two roots, one with three leaves, give 2 + 3 = 5.
size_t count_items(const std::vector<std::unique_ptr<tree_item>> &items) {
  size_t n = items.size();
  for (const auto &i : items)
    n += count_items(i->children);
  return n;
}
} // namespace

size_t folder_tree::size() const { return count_items(roots_); }
