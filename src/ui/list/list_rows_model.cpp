/*
 * Holds the list's rows in memory and serves them to Qt views. Writes come through the direct
 * setters or through setData, which forwards to those setters, so both routes announce a change
 * the same way. A row's text list may be shorter than the title list, and readers get an empty
 * string for the gap. Inserts and the reset are bracketed by the begin and end calls that keep
 * attached views and proxies in step.
 */
#include "ui/list/list_rows_model.h"

#include <algorithm>

#include "ui/list/list_roles.h"

int list_rows_model::insert_column(int col, const QString &title) {
  col = std::clamp(col, 0, (int)titles_.size());
  beginInsertColumns({}, col, col);
  titles_.insert(col, title);
  // A row whose texts stop before col is left alone, as the gap already reads as empty. Texts {a,
  // b} become {a, empty, b} for col 1 and stay unchanged for col 3.
  for (row_data &r : rows_)
    if (col <= r.texts.size())
      r.texts.insert(col, QString());
  endInsertColumns();
  return col;
}

int list_rows_model::insert_row(int row, const QString &text, int icon, int check) {
  // Clamped before beginInsertRows, which must announce the very position the vector insert uses.
  // With 3 rows, -1 becomes 0 and 9 becomes 3.
  row = std::clamp(row, 0, (int)rows_.size());
  beginInsertRows({}, row, row);
  row_data r;
  r.texts.append(text);
  r.icon = icon;
  r.check = check;
  rows_.insert(rows_.begin() + row, std::move(r));
  endInsertRows();
  return row;
}

bool list_rows_model::set_text(int row, int col, const QString &text) {
  if (!valid(row) || col < 0 || col >= titles_.size())
    return false;
  QStringList &texts = rows_[(size_t)row].texts;
  // Grows a short row up to col: writing column 3 of a row with one text first adds empty texts
  // for columns 1, 2 and 3.
  while (texts.size() <= col)
    texts.append(QString());
  texts[col] = text;
  const QModelIndex i = index(row, col);
  emit dataChanged(i, i, {Qt::DisplayRole});
  return true;
}

QString list_rows_model::text(int row, int col) const {
  if (!valid(row) || col < 0)
    return {};
  const QStringList &texts = rows_[(size_t)row].texts;
  return col < texts.size() ? texts[col] : QString();
}

bool list_rows_model::set_check(int row, int check) {
  if (!valid(row))
    return false;
  // Setting the state a row already has succeeds without a signal, so views do not repaint for
  // nothing.
  if (rows_[(size_t)row].check != check) {
    rows_[(size_t)row].check = check;
    const QModelIndex i = index(row, 0);
    emit dataChanged(i, i, {check_role});
  }
  return true;
}

int list_rows_model::check(int row) const { return valid(row) ? rows_[(size_t)row].check : ROW_NO_CHECK; }

bool list_rows_model::set_icon(int row, int icon) {
  if (!valid(row))
    return false;
  rows_[(size_t)row].icon = icon;
  const QModelIndex i = index(row, 0);
  emit dataChanged(i, i, {icon_index_role});
  return true;
}

int list_rows_model::icon(int row) const { return valid(row) ? rows_[(size_t)row].icon : -1; }

bool list_rows_model::set_identity(int row, const QVariant &v) {
  if (!valid(row))
    return false;
  rows_[(size_t)row].identity = v;
  return true;
}

QVariant list_rows_model::identity(int row) const { return valid(row) ? rows_[(size_t)row].identity : QVariant(); }

void list_rows_model::clear() {
  // An empty model skips the reset, which would cost views their selection for no change. The
  // columns stay in either case.
  if (rows_.empty())
    return;
  beginResetModel();
  rows_.clear();
  endResetModel();
}

int list_rows_model::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : (int)rows_.size(); }

int list_rows_model::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : (int)titles_.size();
}

QVariant list_rows_model::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || !valid(index.row()))
    return {};
  const row_data &r = rows_[(size_t)index.row()];
  switch (role) {
  case Qt::DisplayRole:
    return text(index.row(), index.column());
  // Check, icon and identity belong to the row, so these roles answer alike for every column.
  case check_role:
    return r.check;
  case icon_index_role:
    return r.icon;
  case identity_role:
    return r.identity;
  default:
    return {};
  }
}

bool list_rows_model::setData(const QModelIndex &index, const QVariant &value, int role) {
  if (!index.isValid())
    return false;
  if (role == check_role)
    return set_check(index.row(), value.toInt());
  if (role == Qt::EditRole || role == Qt::DisplayRole)
    return set_text(index.row(), index.column(), value.toString());
  return false;
}

QVariant list_rows_model::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < titles_.size())
    return titles_[section];
  return {};
}

Qt::ItemFlags list_rows_model::flags(const QModelIndex &index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
