/*
 * Shows the selected folder's rows from a private row vector, where a row pairs a stable identity
 * with a hint to its position in the catalogue's own list. Reads follow the hint once it is
 * verified and otherwise ask the catalogue by identity. Insert events add rows at once; those the
 * catalogue's list lacks get position -1 and queue one relist, which rebuilds that list and
 * restores the marks. Folder rows precede file rows throughout, and file_rows_ is both the file
 * count and the next file index expected.
 */
#include "ui/list/catalogue_list_model.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QTimer>
#include <map>

#include "ui/list/list_roles.h"

namespace {

// CListCtrlEx draws column 0 text from 5 pixels in, while its check box and icon reach 40 pixels
// in (24 + 16). The leading spaces push the name clear of them.
const QString TEN_SPACES = QStringLiteral("          ");

QString qtext(const std::string &s) { return QString::fromStdString(s); }

} // namespace

catalogue_list_model::catalogue_list_model(catalogue &cat, QObject *parent) : QAbstractTableModel(parent), cat_(cat) {
  qRegisterMetaType<list_row_ref>();
}

// ---- which rows are shown ----

void catalogue_list_model::select(tree_item *item) {
  cat_.select_item(item);
  show_selected();
}

void catalogue_list_model::follow_selection() {
  const tree_item *sel = cat_.tree().selected;
  // Id 0 stands for no selection, here and in shown_.
  if ((sel != nullptr ? sel->id : 0) != shown_)
    show_selected();
}

void catalogue_list_model::show_selected() {
  beginResetModel();
  rows_.clear();
  folder_rows_ = 0;
  file_rows_ = 0;
  // A relist timer already queued still fires, but finds this flag false and does nothing.
  relist_pending_ = false;
  const tree_item *sel = cat_.tree().selected;
  shown_ = sel != nullptr ? sel->id : 0;
  if (shown_ != 0) {
    const std::vector<file_row> &list = cat_.list().rows;
    const int folders = std::min<int>(cat_.folder_row_count(), (int)list.size());
    // File rows must run 0, 1, 2 without a gap, so the loop stops at the first file that is
    // unannounced or out of step. With listed at 3 and list ids 0 to 3, files 0 to 2 are shown and
    // file 3 waits for its event.
    const uint32_t listed = cat_.listed_files(shown_);
    for (int r = 0; r < (int)list.size(); r++) {
      shown_row row;
      row.list_row = r;
      if (r < folders) {
        row.ref = {true, list[(size_t)r].id, 0};
        folder_rows_++;
      } else {
        // Files filed but not yet announced come with their files_inserted.
        if (list[(size_t)r].id >= listed || list[(size_t)r].id != file_rows_)
          break;
        row.ref = {false, shown_, list[(size_t)r].id};
        file_rows_++;
      }
      rows_.push_back(row);
    }
  }
  endResetModel();
}

list_row_ref catalogue_list_model::row_ref(int row) const {
  return row >= 0 && row < (int)rows_.size() ? rows_[(size_t)row].ref : list_row_ref{};
}

// ---- the catalogue's list behind the rows ----

const file_row *catalogue_list_model::list_row_of(const shown_row &r) const {
  // The hint may be stale after the catalogue remakes its list, so range, kind and id are all
  // compared. A file's id is only its place within a folder, so file 4 of another folder would
  // match too; hence the extra test that the selected folder is the row's own.
  const std::vector<file_row> &list = cat_.list().rows;
  const int i = r.list_row;
  if (i < 0 || i >= (int)list.size() || (i < cat_.folder_row_count()) != r.ref.is_folder)
    return nullptr;
  const file_row &row = list[(size_t)i];
  const uint32_t id = r.ref.is_folder ? r.ref.folder : r.ref.index;
  if (row.id != id || (!r.ref.is_folder && cat_.tree().selected != cat_.folder(r.ref.folder)))
    return nullptr;
  return &row;
}

int catalogue_list_model::find_list_row(const list_row_ref &ref) const {
  const std::vector<file_row> &list = cat_.list().rows;
  const int folders = cat_.folder_row_count();
  if (ref.is_folder) {
    for (int i = 0; i < folders && i < (int)list.size(); i++)
      if (list[(size_t)i].id == ref.folder)
        return i;
    return -1;
  }
  // Files follow the folder rows in index order, so no search is needed: with 2 folder rows, file
  // 5 is expected at position 7 and accepted only if the id there is 5.
  const size_t i = (size_t)folders + ref.index;
  return i < list.size() && list[i].id == ref.index ? (int)i : -1;
}

void catalogue_list_model::schedule_relist() {
  if (relist_pending_)
    return;
  relist_pending_ = true;
  // The zero timer runs once control is back in the event loop, so a burst of insertions shares
  // one relist. Passing this as context drops the call if the model is destroyed first.
  QTimer::singleShot(0, this, [this] {
    if (relist_pending_)
      relist();
  });
}

void catalogue_list_model::relist() {
  // Cleared before the early return, so that a later insertion can queue a relist again.
  relist_pending_ = false;
  if (shown_ == 0 || cat_.tree().selected == nullptr || cat_.tree().selected->id != shown_)
    return;
  // The marks the list shows now, by file.
  std::map<uint32_t, bool> marks;
  // Rows the list does not hold yet have no mark to save; their absence from marks is what singles
  // them out in the second pass below.
  for (const shown_row &r : rows_)
    if (!r.ref.is_folder)
      if (const file_row *row = list_row_of(r))
        marks[r.ref.index] = row->checked;
  // While this is set, check_changed returns at once, so an event raised by the calls below cannot
  // rewrite hints or announce half-restored marks.
  relisting_ = true;
  cat_.show_folder();
  // Positions shift when folder rows are added, so the hints are looked up again before any of
  // them is used for a click.
  for (shown_row &r : rows_)
    r.list_row = find_list_row(r.ref);
  // A new list shows the folder's mark on every file: give back the marks that differ.
  bool rebuilt = false;
  for (const auto &[index, checked] : marks) {
    const int i = find_list_row({false, shown_, index});
    if (i >= 0 && cat_.list().rows[(size_t)i].checked != checked) {
      cat_.click_row_check(i);
      rebuilt = true;
    }
  }
  // A file that came after its folder was checked shows the folder's mark but is not in the
  // folder's checked list: the list is made again from the rows, so what a row shows is what the
  // export takes.
  if (!rebuilt)
    for (const shown_row &r : rows_) {
      if (r.ref.is_folder || marks.count(r.ref.index) != 0 || r.list_row < 0)
        continue;
      if (cat_.list().rows[(size_t)r.list_row].checked != cat_.file_checked({r.ref.folder, r.ref.index})) {
        // The first click flips the row and the second flips it back, leaving its mark as it was.
        // One such row is enough, because a click remakes the whole list.
        cat_.click_row_check(r.list_row);
        cat_.click_row_check(r.list_row);
        break;
      }
    }
  relisting_ = false;
  // An empty role list tells views that every role may have changed.
  emit_all_changed({});
}

void catalogue_list_model::emit_all_changed(const QList<int> &roles) {
  if (!rows_.empty())
    emit dataChanged(index(0, 0), index((int)rows_.size() - 1, COLUMNS - 1), roles);
}

// ---- table ----

int catalogue_list_model::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : (int)rows_.size(); }

int catalogue_list_model::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : COLUMNS; }

// Looks the icon up once per key and caches it. A key such as ".txt" becomes the made-up name
// "file.txt", which need not exist on disk.
QIcon catalogue_list_model::icon_of(const QString &key) const {
  const auto it = icons_.constFind(key);
  if (it != icons_.constEnd())
    return *it;
  QFileIconProvider provider;
  QIcon icon;
  if (key == QLatin1String("folder"))
    icon = provider.icon(QFileIconProvider::Folder);
  else
    icon = provider.icon(QFileInfo(QStringLiteral("file") + key));
  if (icon.isNull())
    icon = provider.icon(QFileIconProvider::File);
  icons_.insert(key, icon);
  return icon;
}

QVariant catalogue_list_model::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= (int)rows_.size() || index.column() >= COLUMNS)
    return {};
  const shown_row &r = rows_[(size_t)index.row()];
  const file_row *row = list_row_of(r);
  const int col = index.column();
  switch (role) {
  case Qt::DisplayRole:
    if (r.ref.is_folder && col == 0) {
      // The folder's text with its current count.
      const tree_item *item = cat_.folder(r.ref.folder);
      return item != nullptr ? TEN_SPACES + qtext(item->text) : QString();
    }
    if (row != nullptr)
      return qtext(row->columns[col]);
    // Announced after the list was made: what the catalogue tells by identity until it is relisted.
    if (col == 0 && !r.ref.is_folder)
      return TEN_SPACES + qtext(cat_.file_name({r.ref.folder, r.ref.index}));
    if (col == 3)
      return qtext(cat_.folder_path(shown_));
    if (col == 4 && !r.ref.is_folder)
      return QStringLiteral("预览");
    return QString();
  case check_role:
    if (col != 0)
      return {};
    if (row != nullptr)
      return row->checked ? 1 : 0;
    if (r.ref.is_folder) {
      const tree_item *item = cat_.folder(r.ref.folder);
      return item != nullptr && item->checked ? 1 : 0;
    }
    return cat_.file_checked({r.ref.folder, r.ref.index}) ? 1 : 0;
  case Qt::DecorationRole: {
    if (col != 0)
      return {};
    if (r.ref.is_folder)
      return icon_of(QStringLiteral("folder"));
    if (row != nullptr)
      return icon_of(qtext(row->icon));
    // The list has no icon key for this file yet, so one is built from its name: "a.tar.gz" gives
    // ".gz", and a name without a dot gives "." alone.
    const QString name = qtext(cat_.file_name({r.ref.folder, r.ref.index}));
    const qsizetype dot = name.lastIndexOf(u'.');
    return icon_of(QStringLiteral(".") + (dot < 0 ? QString() : name.mid(dot + 1)));
  }
  case identity_role:
    return QVariant::fromValue(r.ref);
  default:
    return {};
  }
}

bool catalogue_list_model::setData(const QModelIndex &index, const QVariant &value, int role) {
  if (role != check_role || !index.isValid() || index.row() >= (int)rows_.size())
    return false;
  // A value that does not convert to a number reads as 0, which means uncheck.
  const int want = value.toInt();
  if (want != 0 && want != 1)
    return false;
  const int row = index.row();
  if (data(this->index(row, 0), check_role).toInt() == want)
    return true;
  // A click needs a position in the catalogue's list, so a row without one forces the relist now
  // instead of waiting for the timer.
  if (list_row_of(rows_[(size_t)row]) == nullptr)
    relist();
  // Looked up afresh because relist replaces the list and may have changed this row's mark;
  // clicking without comparing again could flip it away from the wanted state.
  const file_row *list_row = list_row_of(rows_[(size_t)row]);
  if (list_row == nullptr)
    return false;
  if ((list_row->checked ? 1 : 0) != want)
    cat_.click_row_check(rows_[(size_t)row].list_row);
  return true;
}

Qt::ItemFlags catalogue_list_model::flags(const QModelIndex &index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---- the catalogue's events ----

void catalogue_list_model::folder_inserted(folder_id parent, folder_id id) {
  if (parent == 0 || parent != shown_)
    return;
  // Folder rows come first, in tree order: a new child goes after the others.
  beginInsertRows({}, folder_rows_, folder_rows_);
  // Hints of the rows pushed down stay as they are, since they index the catalogue's list and not
  // rows_.
  rows_.insert(rows_.begin() + folder_rows_, shown_row{{true, id, 0}, -1});
  folder_rows_++;
  endInsertRows();
  schedule_relist();
}

void catalogue_list_model::files_inserted(folder_id folder, uint32_t first, uint32_t count) {
  // A range already shown is dropped, and an overlapping one adds only its tail: with 5 files
  // shown, first 3 and count 4 give end 7, so files 5 and 6 are inserted.
  if (folder == 0 || folder != shown_ || first + count <= file_rows_)
    return;
  const uint32_t end = first + count;
  const int at = (int)rows_.size();
  beginInsertRows({}, at, at + (int)(end - file_rows_) - 1);
  bool missing = false;
  for (uint32_t i = file_rows_; i < end; i++) {
    shown_row r{{false, folder, i}, -1};
    r.list_row = find_list_row(r.ref);
    missing = missing || r.list_row < 0;
    rows_.push_back(r);
  }
  file_rows_ = end;
  endInsertRows();
  if (missing)
    schedule_relist();
}

void catalogue_list_model::count_changed(folder_id folder) {
  const tree_item *item = cat_.folder(folder);
  // Only direct children of the shown folder have a row here.
  if (item == nullptr || item->parent == nullptr || item->parent->id != shown_)
    return;
  for (int i = 0; i < folder_rows_ && i < (int)rows_.size(); i++)
    if (rows_[(size_t)i].ref.folder == folder) {
      emit dataChanged(index(i, 0), index(i, 0), {Qt::DisplayRole});
      return;
    }
}

void catalogue_list_model::check_changed(folder_id folder) {
  if (relisting_)
    return;
  const tree_item *sel = cat_.tree().selected;
  if ((sel != nullptr ? sel->id : 0) != shown_) {
    show_selected(); // the catalogue shows another folder now: that is another list
    return;
  }
  const tree_item *item = cat_.folder(folder);
  // Marks on screen can change only through the shown folder or one of its direct children.
  if (folder != shown_ && (item == nullptr || item->parent == nullptr || item->parent->id != shown_))
    return;
  // The catalogue may have made its list again (same rows, same order).
  for (shown_row &r : rows_)
    if (list_row_of(r) == nullptr)
      r.list_row = find_list_row(r.ref);
  emit_all_changed({check_role});
}

void catalogue_list_model::cleared() {
  beginResetModel();
  rows_.clear();
  shown_ = 0;
  folder_rows_ = 0;
  file_rows_ = 0;
  relist_pending_ = false;
  endResetModel();
}
