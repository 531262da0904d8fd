// Skinned controls.
#include "ui/skin/skin_controls.h"

#include <QHeaderView>
#include <QPainter>

// Qt widgets that take their look and content from code or layout attributes: a button painted
// from images, a row-and-column list and a read-only text view. The button works out its state at
// each paint, turns it into an image path through the fallback chain and asks the renderer for
// that image at its own size, so setters only store values and request a repaint. The list
// addresses top-level tree items by row index and keeps one number per row beside the texts.
CSkinButton::CSkinButton(QWidget *parent) : QPushButton(parent) {
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
}

void CSkinButton::SetFaces(const QString &normal, const QString &hover, const QString &pressed,
                           const QString &checked) {
  normal_ = normal;
  hover_ = hover;
  pressed_ = pressed;
  checked_ = checked;
  update();
}

// Empty faces are resolved by recursion, one step down the chain at a time. With only normal and
// hover set, "checked" asks for "pressed", which asks for "hover" and returns the hover image. An
// unknown state gives an empty string.
QString CSkinButton::Face(const char *state) const {
  const QString s = QString::fromLatin1(state);
  if (s == "normal")
    return normal_;
  if (s == "hover")
    return hover_.isEmpty() ? normal_ : hover_;
  if (s == "pressed")
    return !pressed_.isEmpty() ? pressed_ : Face("hover");
  if (s == "checked")
    return !checked_.isEmpty() ? checked_ : Face("pressed");
  return {};
}

// The order of the tests is the priority: a checked button keeps its checked face while it is held
// down or hovered, and a disabled one does not react to the mouse.
QString CSkinButton::CurrentState() const {
  if (isCheckable() && isChecked())
    return "checked";
  if (isDown())
    return "pressed";
  if (isEnabled() && underMouse())
    return "hover";
  return "normal";
}

void CSkinButton::SetTextColor(COLORREF color) {
  text_color_ = color;
  update();
}

COLORREF CSkinButton::TextColor() const { return text_color_; }

void CSkinButton::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const QRect r = rect();
  if (!isEnabled())
    p.setOpacity(0.5);
  const QString face = Face(CurrentState().toLatin1().constData());
  const QPixmap pm = face.isEmpty() ? QPixmap() : CRenderManager::GetInstance()->Image(face, r.size());
  if (!pm.isNull()) {
    p.drawPixmap(r, pm);
  } else if (normal_.isEmpty()) {
    // This plain look is kept for buttons without a normal face; it darkens while the button is
    // down, as no image shows the press.
    p.fillRect(r, isDown() ? QColor(0xE6, 0xE6, 0xE6) : QColor(0xF5, 0xF7, 0xFA));
    CRenderManager::GetInstance()->DrawRect(p, r, 1, RGB(200, 200, 200));
  }
  if (!text().isEmpty()) {
    p.setPen(qcolor(text_color_));
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text());
  }
}

CSkinListCtrl::CSkinListCtrl(QWidget *parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAllColumnsShowFocus(true);
  setColumnCount(0);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item, int) {
    // The index is −1 for an item that is not at the top level, and such items are not reported.
    const int row = indexOfTopLevelItem(item);
    if (row >= 0)
      emit rowDoubleClicked(row);
  });
}

int CSkinListCtrl::InsertColumn(int col, const QString &title, int width) {
  const int n = columnCount();
  // A negative index appends too.
  if (col < 0 || col > n)
    col = n;
  // Titles and widths are saved first because the new column is really added at the right end and
  // everything is then rewritten. Inserting X (70) at 1 into A (50), B (60) gives A, X, B with 50,
  // 70, 60.
  QStringList titles;
  QList<int> widths;
  for (int i = 0; i < n; i++) {
    titles << headerItem()->text(i);
    widths << columnWidth(i);
  }
  titles.insert(col, title);
  widths.insert(col, width);
  setColumnCount(n + 1);
  // The texts of the rows move one column to the right from col on.
  for (int r = 0; r < topLevelItemCount(); r++) {
    QTreeWidgetItem *it = topLevelItem(r);
    // Going from right to left reads each text before it is overwritten. Only texts move; the
    // row's number, stored under another role of column 0, stays where it is.
    for (int c = n; c > col; c--)
      it->setText(c, it->text(c - 1));
    it->setText(col, QString());
  }
  setHeaderLabels(titles);
  for (int i = 0; i <= n; i++)
    setColumnWidth(i, widths[i]);
  return col;
}

int CSkinListCtrl::InsertItem(int row, const QString &text) {
  const int n = topLevelItemCount();
  if (row < 0 || row > n)
    row = n;
  auto *it = new QTreeWidgetItem();
  it->setText(0, text);
  insertTopLevelItem(row, it);
  return row;
}

bool CSkinListCtrl::SetItemText(int row, int col, const QString &text) {
  QTreeWidgetItem *it = topLevelItem(row);
  // Column 0 is accepted even before the first column exists, matching InsertItem, which writes
  // there without asking.
  if (it == nullptr || col < 0 || col >= std::max(1, columnCount()))
    return false;
  it->setText(col, text);
  return true;
}

QString CSkinListCtrl::GetItemText(int row, int col) const {
  const QTreeWidgetItem *it = topLevelItem(row);
  return it != nullptr && col >= 0 ? it->text(col) : QString();
}

bool CSkinListCtrl::SetItemData(int row, quintptr data) {
  QTreeWidgetItem *it = topLevelItem(row);
  if (it == nullptr)
    return false;
  // The number lives in column 0 under the user role, apart from the shown text. GetItemData must
  // read the same column and role; an unset value converts to 0.
  it->setData(0, Qt::UserRole, QVariant::fromValue(data));
  return true;
}

quintptr CSkinListCtrl::GetItemData(int row) const {
  const QTreeWidgetItem *it = topLevelItem(row);
  return it != nullptr ? it->data(0, Qt::UserRole).value<quintptr>() : 0;
}

void CSkinListCtrl::DeleteAllItems() { clear(); }

int CSkinListCtrl::GetItemCount() const { return topLevelItemCount(); }

int CSkinListCtrl::GetFirstSelectedRow() const {
  int first = -1;
  for (QTreeWidgetItem *it : selectedItems()) {
    const int r = indexOfTopLevelItem(it);
    // The selection list is not promised to be in row order, so the smallest index is searched
    // for.
    if (r >= 0 && (first < 0 || r < first))
      first = r;
  }
  return first;
}

void CSkinListCtrl::SelectRow(int row) {
  QTreeWidgetItem *it = topLevelItem(row);
  if (it == nullptr) {
    // A row out of range, such as −1, is the way to deselect.
    clearSelection();
    return;
  }
  setCurrentItem(it);
  it->setSelected(true);
}

CSkinRichEdit::CSkinRichEdit(QWidget *parent) : QTextEdit(parent) { setReadOnly(true); }
