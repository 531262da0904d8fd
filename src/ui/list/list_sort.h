// Ordering of the list's rows by one column's texts: texts of digits only compare as numbers,
// dd/mm/yyyy texts as dates (year, month, day), anything else byte by byte. Texts of different
// kinds order numbers first, then dates, then the rest, so the order stays consistent however the
// rows are mixed (a sort needs that, or it may reorder wildly or run off its range).
#pragma once

#include <QSortFilterProxyModel>
#include <QString>

// <0, 0 or >0 as a sorts before, with or after b.
int compare_column_texts(const QString &a, const QString &b);

// Sorts whole rows of the source by column texts: the rows keep their checks, icons and
// identities, which the view reads through the proxy.
class list_sort_proxy : public QSortFilterProxyModel {
  Q_OBJECT
public:
  explicit list_sort_proxy(QObject *parent = nullptr);

protected:
  bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
