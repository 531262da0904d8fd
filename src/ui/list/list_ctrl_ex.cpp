/*
 * Draws the list and turns mouse input into check, hover and sort changes. Two row numberings meet
 * here: the public item and check methods take source rows, while painting, hover and hit tests
 * use view rows, with proxy_ translating between them. A press on a check box writes through the
 * proxy to the source model and then goes on to the normal selection handling. drawRow paints
 * entire rows itself, so the delegate only supplies the height. Column widths are held in widths_
 * and applied again whenever the header's sections may have been rebuilt.
 */
#include "ui/list/list_ctrl_ex.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>

namespace {

const QString CHECK_MARK_IMAGE = QStringLiteral(":/Kovrinta_Resource/list/check.svg");
constexpr int CHECK_MARK_SIZE = 8;
constexpr int ICON_SIZE = 16;

// Every row is as high as the list says (the usual height before the list is prepared).
class row_height_delegate : public QStyledItemDelegate {
public:
  explicit row_height_delegate(CListCtrlEx *list) : QStyledItemDelegate(list), list_(list) {}
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    if (list_->row_height() > 0)
      s.setHeight(list_->row_height());
    return s;
  }

private:
  CListCtrlEx *list_;
};

} // namespace

CListCtrlEx::CListCtrlEx(QWidget *parent)
    : QTreeView(parent), header_(new CHeaderCtrlCl(this)), rows_(new list_rows_model(this)),
      proxy_(new list_sort_proxy(this)) {
  setHeader(header_);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setIndentation(0);
  // The view measures one row and uses that height for the rest, so the delegate must not return
  // heights that differ by row.
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setItemDelegate(new row_height_delegate(this));
  // Without tracking, move events arrive only while a button is held and the hover box would not
  // follow the mouse.
  setMouseTracking(true);
  // Our own hover box: the view's hover handling would repaint rows of its own.
  setAttribute(Qt::WA_Hover, false);
  viewport()->setAttribute(Qt::WA_Hover, false);
  header_->setStretchLastSection(false);
  proxy_->setSourceModel(rows_);
  setModel(proxy_);
  // Titles are clicked to sort (by us, not by the view's own sorting).
  header_->setSectionsClickable(true);
  connect(header_, &QHeaderView::sectionClicked, this, &CListCtrlEx::sort_by_column_click);
  // Connected after setModel, so the view's own reset handling has run before the widths are
  // applied. The hover row is dropped because its number may now mean another row.
  connect(proxy_, &QAbstractItemModel::modelReset, this, [this] {
    hover_row_ = -1;
    apply_widths();
  });
  connect(proxy_, &QAbstractItemModel::columnsInserted, this, [this] { apply_widths(); });
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
    if (index.isValid())
      emit rowDoubleClicked(source_row(index.row()));
  });
  set_row_height(25);
}

void CListCtrlEx::set_row_height(int h) {
  row_height_ = h;
  scheduleDelayedItemsLayout();
}

int CListCtrlEx::InsertColumn(int col, const QString &title, int width) {
  // Out-of-range columns go to the nearest end: with 3 columns, -1 becomes 0 and 9 becomes 3. The
  // position used is returned.
  col = std::clamp<int>(col, 0, widths_.size());
  header_->add_title(col, title);
  // The width must be recorded before the model gains the column, because the columnsInserted
  // handler runs apply_widths during that call.
  widths_.insert(col, width);
  rows_->insert_column(col, title);
  apply_widths();
  return col;
}

void CListCtrlEx::apply_widths() {
  // Stops at the shorter of the two, since widths can be recorded for columns the current model
  // does not have.
  for (int i = 0; i < widths_.size() && i < header_->count(); i++)
    header_->resizeSection(i, widths_[i]);
}

int CListCtrlEx::InsertItem(int row, const QString &text, int image, int check) {
  return rows_->insert_row(row, text, image, check);
}

// This, InsertItem and SetItemData write to the control's own rows, whereas GetItemText,
// GetItemData and GetItemCount read the model in use. The two are the same only while no other
// source model is set.
bool CListCtrlEx::SetItemText(int row, int col, const QString &text) { return rows_->set_text(row, col, text); }

QString CListCtrlEx::GetItemText(int row, int col) const {
  const QModelIndex i = source_model()->index(row, col);
  return i.isValid() ? i.data(Qt::DisplayRole).toString() : QString();
}

bool CListCtrlEx::SetItemData(int row, const QVariant &identity) { return rows_->set_identity(row, identity); }

QVariant CListCtrlEx::GetItemData(int row) const {
  const QModelIndex i = source_model()->index(row, 0);
  return i.isValid() ? i.data(identity_role) : QVariant();
}

int CListCtrlEx::GetItemCount() const { return source_model()->rowCount(); }

void CListCtrlEx::DeleteAllItems() {
  header_->reset();
  // widths_ outlives the rows, so the columns keep their widths after the header reset.
  apply_widths();
  rows_->clear();
  set_hover(-1);
}

void CListCtrlEx::set_source_model(QAbstractItemModel *model) {
  hover_row_ = -1;
  // The proxy does not take ownership: the caller must keep its model alive while it is shown. The
  // control's own rows stay in memory and return when null is passed.
  proxy_->setSourceModel(model != nullptr ? model : rows_);
  apply_widths();
}

QAbstractItemModel *CListCtrlEx::source_model() const { return proxy_->sourceModel(); }

int CListCtrlEx::GetCheck(int row) const {
  const QModelIndex i = source_model()->index(row, 0);
  return i.isValid() ? i.data(check_role).toInt() : ROW_NO_CHECK;
}

bool CListCtrlEx::SetCheck(int row, int check) {
  const QModelIndex i = source_model()->index(row, 0);
  return i.isValid() && source_model()->setData(i, check, check_role);
}

int CListCtrlEx::check_all(bool checked) {
  const int value = checked ? ROW_CHECKED : ROW_UNCHECKED;
  int n = 0;
  for (int r = 0; r < proxy_->rowCount(); r++) {
    const QModelIndex i = proxy_->index(r, 0);
    const int c = i.data(check_role).toInt();
    if (c == ROW_NO_CHECK)
      break;
    // Rows already in the wanted state are not written but still counted. With five rows and no
    // box on the third, the result is 2.
    if (c != value)
      proxy_->setData(i, value, check_role);
    n++;
  }
  // The check-box strip of the rows.
  viewport()->update(QRect(header_->sectionViewportPosition(0), 0, 21, viewport()->height()));
  return n;
}

void CListCtrlEx::repaint_all() {
  viewport()->update();
  header_->viewport()->update();
}

void CListCtrlEx::sort_by_column_click(int col) {
  // sort_column_ starts at -1, so the first click on a title sorts ascending; clicking columns 2,
  // 2, 1 gives ascending, descending, ascending.
  ascending_ = col != sort_column_ ? true : !ascending_;
  sort_column_ = col;
  proxy_->sort(col, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
}

int CListCtrlEx::source_row(int view_row) const {
  const QModelIndex i = proxy_->index(view_row, 0);
  return i.isValid() ? proxy_->mapToSource(i).row() : -1;
}

int CListCtrlEx::view_row(int source_row) const {
  const QModelIndex i = proxy_->mapFromSource(source_model()->index(source_row, 0));
  return i.isValid() ? i.row() : -1;
}

QRect CListCtrlEx::row_rect(int view_row) const {
  if (view_row < 0)
    return {};
  // visualRect covers column 0 only; the band is widened because the hover box spans the columns.
  const QRect r = visualRect(proxy_->index(view_row, 0));
  return r.isValid() ? QRect(0, r.top(), viewport()->width(), r.height()) : QRect();
}

QRect CListCtrlEx::check_click_rect(int view_row) const {
  const QRect label = visualRect(proxy_->index(view_row, 0));
  if (!label.isValid())
    return {};
  // Edges as the row's rectangle gives them: top inclusive, bottom exclusive.
  const int top = label.y() + 2, bottom = label.y() + label.height() - 2;
  return QRect(label.x(), top, 13, bottom - top);
}

void CListCtrlEx::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint p = event->position().toPoint();
    const QModelIndex hit = indexAt(p);
    if (hit.isValid()) {
      const QModelIndex first = hit.siblingAtColumn(0);
      const int check = first.data(check_role).toInt();
      const QRect box = check_click_rect(hit.row());
      // setData comes last in the condition, so nothing is written unless the click hit a real
      // box, and the signal follows only if the model accepted the change. 1 - check swaps 0 and
      // 1.
      if (check != ROW_NO_CHECK && box.contains(p) && proxy_->setData(first, 1 - check, check_role)) {
        // The click area is 13 wide and the painted box 16, so the region grows by 4 on the right
        // to cover it.
        viewport()->update(box.adjusted(0, -3, 4, 3));
        emit checkToggled(proxy_->mapToSource(first).row());
      }
    }
  }
  // Runs after a toggle as well, so a click on a box also selects the row as usual.
  QTreeView::mousePressEvent(event);
}

void CListCtrlEx::mouseMoveEvent(QMouseEvent *event) {
  const QModelIndex hit = indexAt(event->position().toPoint());
  set_hover(hit.isValid() ? hit.row() : -1);
  QTreeView::mouseMoveEvent(event);
}

bool CListCtrlEx::viewportEvent(QEvent *event) {
  // No move event reports the mouse going out of the viewport; without this the last row would
  // keep its hover box.
  if (event->type() == QEvent::Leave) {
    set_hover(-1);
  }
  return QTreeView::viewportEvent(event);
}

void CListCtrlEx::set_hover(int view_row) {
  // Moves within one row end here and cause no repaint.
  if (view_row == hover_row_)
    return;
  const int old = hover_row_;
  hover_row_ = view_row;
  if (old >= 0)
    viewport()->update(row_rect(old));
  if (view_row >= 0)
    viewport()->update(row_rect(view_row));
}

const QPixmap &CListCtrlEx::check_mark() const {
  // Our image from the resource file; drawn in code while that is not loaded.
  const bool in_resources = QFile::exists(CHECK_MARK_IMAGE);
  // A mark loaded from the resource is kept for good. One drawn in code is kept only while the
  // resource is absent, so it is replaced once the resource can be found.
  if (!check_mark_.isNull() && (check_mark_from_resource_ || !in_resources))
    return check_mark_;
  QPixmap p(CHECK_MARK_SIZE, CHECK_MARK_SIZE);
  p.fill(Qt::transparent);
  QPainter painter(&p);
  painter.setRenderHint(QPainter::Antialiasing);
  QSvgRenderer svg;
  check_mark_from_resource_ = in_resources && svg.load(CHECK_MARK_IMAGE);
  if (check_mark_from_resource_) {
    svg.render(&painter, QRectF(0, 0, CHECK_MARK_SIZE, CHECK_MARK_SIZE));
  } else {
    painter.setPen(QPen(QColor(47, 111, 192), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF points[] = {{0.8, 4.2}, {3.1, 6.5}, {7.2, 1.4}};
    painter.drawPolyline(points, 3);
  }
  // The painter must let go of the pixmap before it is copied into the cache.
  painter.end();
  check_mark_ = p;
  return check_mark_;
}

void CListCtrlEx::draw_check_box(QPainter &painter, const QRect &box, int check) const {
  painter.fillRect(box, Qt::white);
  painter.setPen(QColor(87, 146, 211));
  painter.setBrush(Qt::NoBrush);
  // drawRect with a one-pixel pen extends one pixel past the given width and height, hence the -1
  // to stay inside the box.
  painter.drawRect(box.adjusted(0, 0, -1, -1));
  if (check == ROW_CHECKED) {
    // Centres the 8-pixel mark in a 16-pixel box: (16 - 8) / 2 = 4.
    painter.drawPixmap(box.left() + 4, box.top() + 4, check_mark());
  } else if (check == ROW_NO_CHECK) {
    // A greyed box: this row has nothing to check.
    const QRect inner = box.adjusted(2, 2, -2, -2);
    painter.fillRect(inner, QColor(240, 240, 240));
    painter.setPen(QColor(160, 160, 160));
    painter.drawRect(inner.adjusted(0, 0, -1, -1));
  }
}

void CListCtrlEx::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  const int row = index.row();
  // The row spans the columns (the viewport right of the last column stays plain).
  const QRect rect(-horizontalOffset(), option.rect.y(), header_->length(), option.rect.height());
  const bool selected =
      selectionModel() != nullptr && selectionModel()->isRowSelected(row, index.parent()) &&
      (hasFocus() || show_selection_always_);
  const bool focused = currentIndex().isValid() && currentIndex().row() == row;
  QColor text = Qt::black;
  if (selected) {
    painter->fillRect(rect, palette().color(QPalette::Active, QPalette::Highlight));
    // Stripes follow the row's place on screen, so they still alternate after a sort.
    text = palette().color(QPalette::Active, QPalette::HighlightedText);
  } else if (striped_ && row % 2 == 1) {
    painter->fillRect(rect, QColor(250, 250, 250));
  } else {
    painter->fillRect(rect, Qt::white);
  }
  // Painted over the selection colour, which is why the text goes back to black: the
  // highlighted-text colour was chosen for the fill now covered. Focus takes precedence over hover
  // for the box colour.
  if (focused || row == hover_row_) {
    painter->fillRect(rect, QColor(250, 250, 250));
    painter->fillRect(rect.adjusted(1, 2, -1, -2), focused ? QColor(110, 160, 243) : QColor(230, 230, 230));
    text = Qt::black;
  }

  // Column texts, 5 pixels in from the left edge and 1 from the right, on one line.
  painter->setFont(font());
  painter->setPen(text);
  const int columns = proxy_->columnCount();
  for (int c = 0; c < columns && c < header_->count(); c++) {
    if (header_->isSectionHidden(c))
      continue;
    const QRect label(header_->sectionViewportPosition(c), rect.y(), header_->sectionSize(c), rect.height());
    const QString s = proxy_->index(row, c, index.parent()).data(Qt::DisplayRole).toString();
    painter->drawText(label.adjusted(5, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, s);
  }

  const QModelIndex first = proxy_->index(row, 0, index.parent());
  const int left = header_->sectionViewportPosition(0);
  QIcon icon = first.data(Qt::DecorationRole).value<QIcon>();
  if (icon.isNull()) {
    // The validity test matters because a missing value converts to 0, which would pick the first
    // image instead of none.
    const int i = first.data(icon_index_role).isValid() ? first.data(icon_index_role).toInt() : -1;
    if (i >= 0 && i < images_.size())
      icon = images_[i];
  }
  if (!icon.isNull())
    icon.paint(painter, QRect(left + 24, rect.y() + 5, ICON_SIZE, ICON_SIZE));

  if (check_boxes_) {
    // Column 0's rectangle, 5 in at the top and 4 at the bottom, 16 wide.
    const int top = rect.y() + 5, bottom = rect.y() + rect.height() - 4;
    draw_check_box(*painter, QRect(left, top, 16, bottom - top), first.data(check_role).toInt());
  }
}
