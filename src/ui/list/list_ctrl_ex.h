// The check-box list: a report-style list whose rows begin with a check box and an icon, with
// striped rows, a box round the focused row and round the row under the mouse, a painted header
// and columns sorted by a click on their title.
//
// The rows live in a model: the control's own (filled row by row through InsertItem and the
// setters) or one the owner hands over with set_source_model. Either way the view shows them
// through a sorting proxy that moves whole rows, so a row's texts, check state, icon and identity
// stay together; the owner addresses rows by their model (source) row number, whatever the order
// on screen.
#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTreeView>

#include "ui/list/header_ctrl_cl.h"
#include "ui/list/list_roles.h"
#include "ui/list/list_rows_model.h"
#include "ui/list/list_sort.h"

class CListCtrlEx : public QTreeView {
  Q_OBJECT
public:
  explicit CListCtrlEx(QWidget *parent = nullptr);

  CHeaderCtrlCl *header_ctrl() const { return header_; }

  // Row height (25 once prepared); rows are measured again.
  void set_row_height(int h);
  int row_height() const { return row_height_; }

  // The owner's own rows (the control's model).
  int InsertColumn(int col, const QString &title, int width);
  // Inserts a row with its column-0 text, icon (index into the image list) and check state.
  int InsertItem(int row, const QString &text, int image = -1, int check = ROW_UNCHECKED);
  bool SetItemText(int row, int col, const QString &text);
  QString GetItemText(int row, int col) const;
  bool SetItemData(int row, const QVariant &identity);
  QVariant GetItemData(int row) const;
  int GetItemCount() const;
  // Empties the rows (and resets the header's select-all state).
  void DeleteAllItems();

  // Another model's rows instead of the control's own (null: back to its own). The model gives
  // check_role, and an icon in Qt::DecorationRole or icon_index_role, on column 0.
  void set_source_model(QAbstractItemModel *model);
  QAbstractItemModel *source_model() const;
  list_rows_model *own_rows() const { return rows_; }
  list_sort_proxy *sort_proxy() const { return proxy_; }

  // Check state by source row (ROW_NO_CHECK for a row that does not exist).
  int GetCheck(int row) const;
  bool SetCheck(int row, int check);

  // Icons the rows' icon indexes point into.
  void set_image_list(const QList<QIcon> &icons) { images_ = icons; viewport()->update(); }
  void set_check_boxes(bool on) { check_boxes_ = on; viewport()->update(); }
  void set_striped(bool on) { striped_ = on; viewport()->update(); }
  // Selected rows keep their highlight while the list has no focus.
  void set_show_selection_always(bool on) { show_selection_always_ = on; viewport()->update(); }

  // Sets every row's check, in the order shown, to 1 or 0, stopping at the first row without a
  // check box; the number of rows set.
  int check_all(bool checked);
  // Repaints the whole list.
  void repaint_all();

  // Sorts as a click on column col's title does: ascending for a new column, else the other way.
  void sort_by_column_click(int col);
  int sort_column() const { return sort_column_; }
  bool sort_ascending() const { return ascending_; }

  // Row (in the order shown) under the mouse, -1 for none.
  int hover_row() const { return hover_row_; }
  // Source row of a shown row and back (-1 when there is none).
  int source_row(int view_row) const;
  int view_row(int source_row) const;
  // The check box a click hits for a shown row: the row's column-0 rectangle, 2 pixels in at top
  // and bottom, 13 wide from its left edge.
  QRect check_click_rect(int view_row) const;

signals:
  // The user toggled a row's check box (source row).
  void checkToggled(int row);
  // A row was double-clicked (source row).
  void rowDoubleClicked(int row);

protected:
  void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  bool viewportEvent(QEvent *event) override;

private:
  // Band of a shown row across the viewport (empty for -1): what a hover change repaints.
  QRect row_rect(int view_row) const;
  void set_hover(int view_row);
  void draw_check_box(QPainter &painter, const QRect &box, int check) const;
  const QPixmap &check_mark() const;
  // Gives the recorded widths to the columns the header has.
  void apply_widths();

  CHeaderCtrlCl *header_;
  list_rows_model *rows_;
  list_sort_proxy *proxy_;
  QList<QIcon> images_;
  QList<int> widths_;
  mutable QPixmap check_mark_;
  mutable bool check_mark_from_resource_ = false;
  int row_height_ = 0;
  bool check_boxes_ = true;
  bool striped_ = true;
  bool show_selection_always_ = false;
  int sort_column_ = -1;
  bool ascending_ = true;
  int hover_row_ = -1;
};
