// The rows a check-box list owns when its owner fills it row by row: each row keeps its column
// texts, its check state, its icon and the owner's identity together, so nothing can drift apart
// when rows are inserted in the middle or the view sorts them.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QVariant>
#include <vector>

class list_rows_model : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit list_rows_model(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

  // Columns; a new column is inserted at col (clamped to the end).
  int insert_column(int col, const QString &title);
  // Inserts a row at row (clamped to the end) with its column-0 text, icon and check; its index.
  int insert_row(int row, const QString &text, int icon, int check);
  bool set_text(int row, int col, const QString &text);
  QString text(int row, int col) const;
  bool set_check(int row, int check);
  // -1 (no check box) for a row that does not exist as well.
  int check(int row) const;
  bool set_icon(int row, int icon);
  int icon(int row) const;
  bool set_identity(int row, const QVariant &v);
  QVariant identity(int row) const;
  void clear();

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
  struct row_data {
    QStringList texts;
    int check = 0;
    int icon = -1;
    QVariant identity;
  };
  bool valid(int row) const { return row >= 0 && row < (int)rows_.size(); }

  QStringList titles_;
  std::vector<row_data> rows_;
};
