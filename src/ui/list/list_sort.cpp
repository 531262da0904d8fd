/*
 * Sorts texts by kind first and looks inside them only when both are of the same kind. The proxy
 * reads the two cells under its sort role and passes their texts to compare_column_texts; a
 * negative result means the left row comes first.
 */
#include "ui/list/list_sort.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>

namespace {

// The values are the sort order of the kinds, since compare_column_texts compares them directly.
enum text_kind { KIND_NUMBER = 0, KIND_DATE = 1, KIND_TEXT = 2 };

bool is_digit(QChar c) { return c >= u'0' && c <= u'9'; }

text_kind kind_of(const QString &s) {
  if (!s.isEmpty() && std::all_of(s.begin(), s.end(), is_digit))
    return KIND_NUMBER;
  // Only the shape counts: 99/99/2024 passes as a date, while 1/2/2024 is text because it is not
  // 10 characters long.
  if (s.size() == 10 && s[2] == u'/' && s[5] == u'/') {
    bool digits = true;
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
      digits = digits && is_digit(s[i]);
    if (digits)
      return KIND_DATE;
  }
  return KIND_TEXT;
}

int sign(int v) { return (v > 0) - (v < 0); }

// Numbers of any length: without leading zeros, the longer one is larger, else digit by digit.
int compare_numbers(const QString &a, const QString &b) {
  // Keeps the last character, so 000 becomes 0 and not an empty text. 007 and 7 compare equal, and
  // 10 beats 9 by length.
  auto strip = [](const QString &s) {
    qsizetype i = 0;
    while (i + 1 < s.size() && s[i] == u'0')
      i++;
    return s.mid(i);
  };
  const QString x = strip(a), y = strip(b);
  if (x.size() != y.size())
    return x.size() < y.size() ? -1 : 1;
  return sign(QString::compare(x, y));
}

// dd/mm/yyyy: year, then month, then day.
int compare_dates(const QString &a, const QString &b) {
  const int order = sign(QString::compare(a.mid(6, 4), b.mid(6, 4)));
  if (order != 0)
    return order;
  const int month = sign(QString::compare(a.mid(3, 2), b.mid(3, 2)));
  return month != 0 ? month : sign(QString::compare(a.left(2), b.left(2)));
}

int compare_bytes(const QString &a, const QString &b) {
  const QByteArray x = a.toUtf8(), y = b.toUtf8();
  // Only the shared length is compared here; ab then sorts before abc because it is shorter.
  const int n = std::memcmp(x.constData(), y.constData(), (size_t)std::min(x.size(), y.size()));
  if (n != 0)
    return sign(n);
  return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

} // namespace

int compare_column_texts(const QString &a, const QString &b) {
  const text_kind ka = kind_of(a), kb = kind_of(b);
  if (ka != kb)
    return ka < kb ? -1 : 1;
  switch (ka) {
  case KIND_NUMBER:
    return compare_numbers(a, b);
  case KIND_DATE:
    return compare_dates(a, b);
  default:
    return compare_bytes(a, b);
  }
}

list_sort_proxy::list_sort_proxy(QObject *parent) : QSortFilterProxyModel(parent) {
  setSortRole(Qt::DisplayRole);
  setDynamicSortFilter(true);
}

bool list_sort_proxy::lessThan(const QModelIndex &left, const QModelIndex &right) const {
  return compare_column_texts(left.data(sortRole()).toString(), right.data(sortRole()).toString()) < 0;
}
