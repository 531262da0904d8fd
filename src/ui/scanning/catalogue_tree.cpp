/*
 * Mirrors the catalogue's folders in a QTreeWidget. The constructor fills the widget from the
 * existing folders, parents first; after that the observer methods apply one catalogue event at a
 * time, finding widget items through a map from folder id. In the other direction, a click on a
 * check box or a new current item passes through the widget's signals to the handlers at the end,
 * which call the catalogue or emit a signal. The code's own changes to the widget can raise the
 * same signals, so they are made under a shared counter that silences those handlers.
 */
#include "ui/scanning/catalogue_tree.h"

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <vector>

#include "ui/skin/render_manager.h"

namespace {

const QString FOLDER_ICON = QStringLiteral("Kovrinta_Resource/scan/tree_folder.svg");
const QString DRIVE_ICON = QStringLiteral("Kovrinta_Resource/scan/tree_drive.svg");
constexpr int ICON_SIZE = 16;

// Every item is ITEM_HEIGHT pixels high.
class item_height_delegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(catalogue_tree::ITEM_HEIGHT);
    return s;
  }
};

// Changes made by us, not by the user: no handler of ours reacts to them.
class quiet_scope {
public:
  // A counter rather than a flag, so that when scopes nest the end of the inner one leaves the
  // outer one in force.
  explicit quiet_scope(int &q) : q_(q) { q_++; }
  ~quiet_scope() { q_--; }

private:
  int &q_;
};

} // namespace

catalogue_tree::catalogue_tree(catalogue &cat, QTreeWidget *tree, QObject *parent)
    : QObject(parent), cat_(cat), tree_(tree) {
  tree_->setColumnCount(1);
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  tree_->setItemsExpandable(true);
  tree_->setUniformRowHeights(true);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setIconSize(QSize(ICON_SIZE, ICON_SIZE));
  // Long names are not cut: the column is as wide as its widest item and the tree scrolls.
  tree_->header()->setStretchLastSection(false);
  tree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tree_->setItemDelegate(new item_height_delegate(tree_));
  // Lines between the items, as a tree with lines draws them.
  tree_->setStyleSheet(QStringLiteral("QTreeView { show-decoration-selected: 0; }"));
  {
    quiet_scope q(quiet_);
    tree_->clear();
    // What the catalogue holds already, parents before children.
    std::vector<const tree_item *> todo;
    for (const auto &root : cat_.tree().roots())
      todo.push_back(root.get());
    // Walked by index because the vector grows during the loop, which can invalidate iterators.
    // Appending children behind their parent is what lets add_item() find that parent.
    for (size_t i = 0; i < todo.size(); i++) {
      add_item(todo[i]);
      for (const auto &child : todo[i]->children)
        todo.push_back(child.get());
    }
  }
  connect(tree_, &QTreeWidget::itemChanged, this, &catalogue_tree::on_item_changed);
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem *current, QTreeWidgetItem *) { on_current_changed(current); });
}

folder_id catalogue_tree::folder_of(const QTreeWidgetItem *item) {
  return item != nullptr ? item->data(0, Qt::UserRole).value<folder_id>() : 0;
}

QIcon catalogue_tree::icon_of(const std::string &key) const {
  const QString path = key == "drive" ? DRIVE_ICON : FOLDER_ICON;
  const auto it = icons_.constFind(path);
  if (it != icons_.constEnd())
    return *it;
  QIcon icon(CRenderManager::GetInstance()->Image(path, QSize(ICON_SIZE, ICON_SIZE)));
  icons_.insert(path, icon);
  return icon;
}

void catalogue_tree::add_item(const tree_item *item) {
  if (item == nullptr || items_.contains(item->id))
    return;
  QTreeWidgetItem *parent = nullptr;
  if (item->parent != nullptr) {
    parent = item_of(item->parent->id);
    if (parent == nullptr)
      return; // its parent never reached us: nothing to hang it on
  }
  // The item is completed before it joins the tree, so filling it emits no itemChanged.
  auto *w = new QTreeWidgetItem();
  w->setData(0, Qt::UserRole, QVariant::fromValue(item->id));
  w->setText(0, QString::fromStdString(item->text));
  w->setIcon(0, icon_of(item->icon));
  // No automatic tristate: a folder's box shows the catalogue's mark and is not computed from its
  // children's boxes.
  w->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  w->setCheckState(0, item->checked ? Qt::Checked : Qt::Unchecked);
  if (parent != nullptr)
    parent->addChild(w);
  else
    tree_->addTopLevelItem(w);
  items_.insert(item->id, w);
}

void catalogue_tree::sync_check(QTreeWidgetItem *w, const tree_item *item) {
  const Qt::CheckState want = item->checked ? Qt::Checked : Qt::Unchecked;
  if (w->checkState(0) != want)
    w->setCheckState(0, want);
}

void catalogue_tree::folder_inserted(folder_id, folder_id id) {
  quiet_scope q(quiet_);
  add_item(cat_.folder(id));
}

void catalogue_tree::files_inserted(folder_id, uint32_t, uint32_t) {}

void catalogue_tree::count_changed(folder_id folder) {
  QTreeWidgetItem *w = item_of(folder);
  const tree_item *item = cat_.folder(folder);
  if (w == nullptr || item == nullptr)
    return;
  quiet_scope q(quiet_);
  w->setText(0, QString::fromStdString(item->text));
}

void catalogue_tree::check_changed(folder_id folder) {
  QTreeWidgetItem *w = item_of(folder);
  const tree_item *item = cat_.folder(folder);
  if (w != nullptr && item != nullptr) {
    quiet_scope q(quiet_);
    sync_check(w, item);
  }
  // Sent even when the folder has no item here, because listeners follow the marks of the whole
  // catalogue.
  emit marks_changed(false);
}

void catalogue_tree::cleared() {
  quiet_scope q(quiet_);
  tree_->clear();
  // tree_->clear() deleted the items, so the map would otherwise hand out dangling pointers. Both
  // maps are empty before marks_changed() goes out.
  items_.clear();
  expansion_applied_.clear();
  emit marks_changed(true);
}

void catalogue_tree::apply_expansion() {
  quiet_scope q(quiet_);
  for (const auto &root : cat_.tree().roots()) {
    // Each root is expanded at most once until the catalogue is cleared, so one the user collapses
    // stays collapsed. A root without an item is not recorded and gets another try on the next
    // call.
    if (!root->expanded || expansion_applied_.value(root->id, false))
      continue;
    if (QTreeWidgetItem *w = item_of(root->id)) {
      w->setExpanded(true);
      expansion_applied_.insert(root->id, true);
    }
  }
}

void catalogue_tree::follow_selection() {
  const tree_item *sel = cat_.tree().selected;
  QTreeWidgetItem *w = sel != nullptr ? item_of(sel->id) : nullptr;
  if (w == nullptr || tree_->currentItem() == w)
    return;
  // Without this, setCurrentItem() would come back as folder_selected(), as if the user had chosen
  // the folder.
  quiet_scope q(quiet_);
  tree_->setCurrentItem(w);
  tree_->scrollToItem(w);
}

void catalogue_tree::on_item_changed(QTreeWidgetItem *w, int column) {
  if (quiet_ > 0 || column != 0)
    return;
  tree_item *item = cat_.item_of(cat_.folder_path(folder_of(w)));
  if (item == nullptr)
    return;
  // itemChanged also fires for changes other than the box, so the box is compared with the mark.
  // Clicking an unmarked folder gives shown true against checked false, and the catalogue is
  // called.
  const bool shown = w->checkState(0) == Qt::Checked;
  if (shown == item->checked)
    return; // not a change of the mark
  // The widget toggled the box already; the catalogue toggles its mark and tells us what else it
  // changed. The box it toggled ends as the catalogue's new mark.
  cat_.on_tree_check_click(item);
  {
    quiet_scope q(quiet_);
    sync_check(w, item);
  }
  emit check_clicked(item->id);
}

void catalogue_tree::on_current_changed(QTreeWidgetItem *current) {
  if (quiet_ > 0)
    return;
  const folder_id id = folder_of(current);
  // A null current item gives id 0, and no selection is announced.
  if (id != 0)
    emit folder_selected(id);
}
