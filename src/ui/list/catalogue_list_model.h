// The file list of the scanning window as a table model over the catalogue: the folder rows and
// then the file rows of the folder the catalogue shows, kept current from the catalogue's events
// (files appended to the shown folder arrive as inserted rows, count and check changes as changed
// data); only showing another folder, or the catalogue being emptied, starts a new list.
//
// Every row carries what it stands for (list_row_ref in identity_role): a folder row its folder's
// id, a file row its folder and place in the folder's list. Check marks are read from and written
// to the catalogue's list, by identity, so a sorted view toggles the right file.
//
// The model hears the catalogue through catalogue_observer; the owner attaches it (set_observer)
// or forwards the events to it.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QMetaType>
#include <vector>

#include "control/catalogue.h"

// What a row of the list stands for.
struct list_row_ref {
  bool is_folder = false;
  folder_id folder = 0; // a folder row: the folder; a file row: the folder the file is filed in
  uint32_t index = 0;   // a file row: its place in the folder's list
  bool operator==(const list_row_ref &o) const {
    return is_folder == o.is_folder && folder == o.folder && index == o.index;
  }
};
Q_DECLARE_METATYPE(list_row_ref)

class catalogue_list_model : public QAbstractTableModel, public catalogue_observer {
  Q_OBJECT
public:
  static constexpr int COLUMNS = 5;

  explicit catalogue_list_model(catalogue &cat, QObject *parent = nullptr);

  // Selects the folder in the catalogue and shows its list.
  void select(tree_item *item);
  // Shows the catalogue's current list as a new list (after the catalogue changed its selection).
  void show_selected();
  // show_selected when the catalogue's selected folder is not the one shown.
  void follow_selection();
  folder_id shown_folder() const { return shown_; }
  list_row_ref row_ref(int row) const;

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  // check_role on column 0: what a click on the row's check box does in the catalogue.
  bool setData(const QModelIndex &index, const QVariant &value, int role) override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;

  // catalogue_observer
  void folder_inserted(folder_id parent, folder_id id) override;
  void files_inserted(folder_id folder, uint32_t first, uint32_t count) override;
  void count_changed(folder_id folder) override;
  void check_changed(folder_id folder) override;
  void cleared() override;

private:
  struct shown_row {
    list_row_ref ref;
    int list_row = -1; // where the catalogue's list has it (a hint, checked on use)
  };
  // The catalogue's row of a shown row; null when its list does not hold it (yet).
  const file_row *list_row_of(const shown_row &r) const;
  int find_list_row(const list_row_ref &ref) const;
  // Rebuilds the catalogue's list of the shown folder so that it holds every shown row, keeping the
  // file rows' check marks as they were.
  void relist();
  void schedule_relist();
  void emit_all_changed(const QList<int> &roles);
  QIcon icon_of(const QString &key) const;

  catalogue &cat_;
  folder_id shown_ = 0;
  std::vector<shown_row> rows_;
  int folder_rows_ = 0;
  uint32_t file_rows_ = 0;
  bool relisting_ = false;
  bool relist_pending_ = false;
  mutable QHash<QString, QIcon> icons_;
};
