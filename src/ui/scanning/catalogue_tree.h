// The folder tree of the scanning page kept in step with the catalogue: one widget item per folder,
// made when the catalogue inserts the folder, its text changed in place when its count changes,
// its check box set when its mark changes. Nothing is ever rebuilt while results arrive, so what
// the user expanded, selected and scrolled to stays; only the catalogue being emptied empties it.
//
// Items carry their folder's id (Qt::UserRole of column 0); the catalogue's tree is the truth, the
// widget only shows it. A click on an item's check box goes to the catalogue (on_tree_check_click)
// and the marks it changes come back as events.
#pragma once

#include <QHash>
#include <QIcon>
#include <QObject>

#include "control/catalogue.h"

class QTreeWidget;
class QTreeWidgetItem;

class catalogue_tree : public QObject, public catalogue_observer {
  Q_OBJECT
public:
  static constexpr int ITEM_HEIGHT = 18;

  // Prepares the widget (check boxes, lines, item height) and fills it with what the catalogue
  // holds already.
  catalogue_tree(catalogue &cat, QTreeWidget *tree, QObject *parent = nullptr);

  QTreeWidget *widget() const { return tree_; }
  // The widget item of a folder; null when none.
  QTreeWidgetItem *item_of(folder_id id) const { return items_.value(id, nullptr); }
  static folder_id folder_of(const QTreeWidgetItem *item);
  // Makes the catalogue's selected folder the widget's current item (without a selection signal
  // reaching the catalogue again).
  void follow_selection();
  // Expands the widget items of folders the catalogue marked expanded and not expanded here yet
  // (after results arrived); the user's own collapsing is kept.
  void apply_expansion();

  // catalogue_observer
  void folder_inserted(folder_id parent, folder_id id) override;
  void files_inserted(folder_id folder, uint32_t first, uint32_t count) override;
  void count_changed(folder_id folder) override;
  void check_changed(folder_id folder) override;
  void cleared() override;

signals:
  // The user selected another folder (the catalogue has not been told).
  void folder_selected(folder_id id);
  // The user clicked a folder's check box; the catalogue has handled it (its selection may have
  // moved to that folder).
  void check_clicked(folder_id id);
  // Check marks changed somewhere in the catalogue (from the tree, the list or elsewhere); emptied:
  // the catalogue was emptied.
  void marks_changed(bool emptied);

private:
  void add_item(const tree_item *item);
  void sync_check(QTreeWidgetItem *w, const tree_item *item);
  void on_item_changed(QTreeWidgetItem *w, int column);
  void on_current_changed(QTreeWidgetItem *current);
  QIcon icon_of(const std::string &key) const;

  catalogue &cat_;
  QTreeWidget *tree_;
  QHash<folder_id, QTreeWidgetItem *> items_;
  QHash<folder_id, bool> expansion_applied_;
  int quiet_ = 0; // > 0 while we change the widget ourselves
  mutable QHash<QString, QIcon> icons_;
};
