// The file-type filter window.
#include "ui/ext/ext_dlg.h"

#include "control/file_types.h"
#include "ui/skin/render_manager.h"
#include "ui/skin/skin_controls.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

namespace {

// The original bytes of an extension, kept with its item.
constexpr int EXTENSION_ROLE = Qt::UserRole + 1;

// Rows of one fixed height.
class fixed_row_delegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Only the height is replaced; the width still comes from the text. The tree uses uniform row
  // heights, so one hint serves for all rows.
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(CExtDlg::ITEM_HEIGHT);
    return s;
  }
};

// The categories of the window, in the order of its roots.
const int root_categories[] = {CATEGORY_GRAPHICS, CATEGORY_DOCUMENT, CATEGORY_COMPRESS, CATEGORY_EMAIL,
                               CATEGORY_AUDIO,    CATEGORY_VIDEO,    CATEGORY_OTHER};

bool is_checked(const QTreeWidgetItem *item) { return item->checkState(0) == Qt::Checked; }
void set_checked(QTreeWidgetItem *item, bool on) { item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked); }

// Leaves item itself alone; callers set its mark separately.
void set_descendants(QTreeWidgetItem *item, bool on) {
  for (int i = 0; i < item->childCount(); i++) {
    set_checked(item->child(i), on);
    set_descendants(item->child(i), on);
  }
}

// An empty hook means normal modal use; choose_file_types tests for that.
ext_dlg_hook &test_hook() {
  static ext_dlg_hook hook;
  return hook;
}

} // namespace

// The choice lives in two places: the check marks in the tree and the chosen_ map. fill_tree fills
// both, clicks change only the marks, and on_ok carries the unchecked ones over to the map.
// Cancelling therefore needs no undo.
CExtDlg::CExtDlg(QWidget *parent) : CSkinDialog(TEMPLATE, QStringLiteral("Kovrinta_Resource/ext/ExtDist.xml"), parent) {
  setWindowFlag(Qt::FramelessWindowHint);
  build_from_layout();
  if (QTreeWidget *t = tree()) {
    t->clear();
    t->setColumnCount(1);
    t->setHeaderHidden(true);
    t->setRootIsDecorated(true);
    t->setItemsExpandable(true);
    t->setUniformRowHeights(true);
    t->setIconSize(QSize(0, 0));
    t->setItemDelegate(new fixed_row_delegate(t));
    // Item views receive their mouse events on the viewport, so a filter on the tree itself would
    // not see the clicks.
    t->viewport()->installEventFilter(this);
  }
  if (auto *b = control_as<CSkinButton>(IDC_OK))
    connect(b, &QPushButton::clicked, this, &CExtDlg::on_ok);
  for (int id : {IDC_CANCEL, IDC_CLOSE})
    if (auto *b = control_as<CSkinButton>(id))
      connect(b, &QPushButton::clicked, this, &CExtDlg::on_cancel);
  fill_tree();
  place_controls();
  timer_ = new QTimer(this);
  timer_->setInterval(TICK_MS);
  connect(timer_, &QTimer::timeout, this, &CExtDlg::on_timer);
  timer_->start();
}

QTreeWidget *CExtDlg::tree() const { return control_as<QTreeWidget>(IDC_TREE); }

// An empty text doubles as the sign that a category is not offered; fill_tree skips such
// categories altogether.
QString CExtDlg::root_text(int category) {
  switch (category) {
  case CATEGORY_GRAPHICS: return QStringLiteral("图像");
  case CATEGORY_DOCUMENT: return QStringLiteral("文档");
  case CATEGORY_COMPRESS: return QStringLiteral("压缩文件");
  case CATEGORY_EMAIL: return QStringLiteral("邮件");
  case CATEGORY_AUDIO: return QStringLiteral("音频");
  case CATEGORY_VIDEO: return QStringLiteral("视频");
  case CATEGORY_OTHER: return QStringLiteral("其它");
  default: return {};
  }
}

void CExtDlg::fill_tree() {
  QTreeWidget *t = tree();
  std::map<int, QTreeWidgetItem *> roots;
  if (t != nullptr) {
    for (int category : root_categories) {
      auto *root = new QTreeWidgetItem(t, QStringList(root_text(category)));
      // Without Qt::ItemIsUserCheckable the view draws the box but does not toggle it. The
      // toggling is left to on_check_click, which also updates descendants and ancestors; with the
      // flag a click would be handled twice.
      root->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      set_checked(root, false);
      roots[category] = root;
    }
  }
  // Categories come in read order, so a later category overwrites an extension's number.
  for (const file_type_category &c : file_type_categories()) {
    if (root_text(c.number).isEmpty())
      continue; // no Office category here
    const auto root = roots.find(c.number);
    for (const std::string &ext : c.extensions) {
      // An extension listed under documents and again under a later category gets an item below
      // both roots but a single map entry, which holds the later number.
      chosen_[ext] = c.number;
      // Without a tree there are no roots, yet the chosen set is still filled completely.
      if (root == roots.end())
        continue;
      auto *item = new QTreeWidgetItem(root->second, QStringList(QString::fromStdString(ext)));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      // on_ok erases by this key, so it has to match the map's bytes exactly. The displayed text
      // went through a UTF-8 conversion, which can alter bytes that are not valid UTF-8.
      item->setData(0, EXTENSION_ROLE, QByteArray::fromStdString(ext));
      set_checked(item, false);
    }
  }
}

// Items start unchecked and are all checked here once. Clearing first_tick_ keeps a further call
// from overwriting the user's clicks.
void CExtDlg::on_timer() {
  if (first_tick_ != 1)
    return;
  if (QTreeWidget *t = tree()) {
    for (int i = 0; i < t->topLevelItemCount(); i++) {
      set_checked(t->topLevelItem(i), true);
      set_descendants(t->topLevelItem(i), true);
    }
  }
  first_tick_ = 0;
  timer_->stop(); // later ticks would do nothing
}

void CExtDlg::on_check_click(QTreeWidgetItem *item) {
  if (item == nullptr)
    return;
  // The state is read before anything changes, because the walk up to the root compares siblings
  // with the old state.
  const bool old_state = is_checked(item);
  const bool new_state = !old_state;
  set_checked(item, new_state);
  set_descendants(item, new_state);
  // With a, b and c all checked, unchecking b leaves the parent checked because a still has the
  // old state; only unchecking the last of them unchecks the parent. Likewise a parent that is
  // unchecked turns checked only with its last child.
  for (QTreeWidgetItem *child = item; child->parent() != nullptr; child = child->parent()) {
    QTreeWidgetItem *parent = child->parent();
    bool other_has_old = false;
    for (int i = 0; i < parent->childCount() && !other_has_old; i++)
      other_has_old = parent->child(i) != child && is_checked(parent->child(i)) == old_state;
    // A parent that keeps its state gives those above it no reason to change, so the walk ends
    // here.
    if (other_has_old)
      break;
    set_checked(parent, new_state);
  }
  if (QTreeWidget *t = tree())
    t->setCurrentItem(item);
}

// Asks the style for the box position using the same font, text, icon size and check state as the
// row, so that the clickable area matches the drawn box. The option has to stay in step with the
// view's settings.
QRect CExtDlg::check_box_rect(QTreeWidgetItem *item) const {
  QTreeWidget *t = tree();
  if (t == nullptr || item == nullptr)
    return {};
  QStyleOptionViewItem opt;
  opt.initFrom(t->viewport());
  opt.widget = t;
  // visualItemRect gives viewport coordinates, the same system as the mouse position in
  // eventFilter; an item inside a collapsed root has an empty rectangle.
  opt.rect = t->visualItemRect(item);
  opt.font = t->font();
  opt.fontMetrics = QFontMetrics(t->font());
  opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
  opt.checkState = item->checkState(0);
  opt.text = item->text(0);
  opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  opt.decorationSize = t->iconSize();
  return t->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, t);
}

// Only the extension items count; a root's mark is not read, so a root still checked does not
// protect its unchecked children.
void CExtDlg::on_ok() {
  if (QTreeWidget *t = tree()) {
    for (int i = 0; i < t->topLevelItemCount(); i++) {
      const QTreeWidgetItem *root = t->topLevelItem(i);
      for (int j = 0; j < root->childCount(); j++) {
        const QTreeWidgetItem *item = root->child(j);
        if (is_checked(item))
          continue;
        // When an extension appears under two roots, unchecking either item removes the shared
        // entry; erasing it a second time does nothing.
        chosen_.erase(item->data(0, EXTENSION_ROLE).toByteArray().toStdString());
        changed_ = 1;
      }
    }
  }
  ok_pressed_ = true;
  done(CLOSE_CODE);
}

void CExtDlg::on_cancel() {
  ok_pressed_ = false;
  done(CLOSE_CODE);
}

// For a window of 500 by 400 the tree covers 462 by 295 from (20, 52). OK ends 12 pixels left of
// Cancel: its right edge is at w - 30 minus Cancel's width, while Cancel starts at w - 18 minus
// that width. A missing Cancel counts as width 0.
void CExtDlg::place_controls() {
  const int w = width(), h = height();
  if (QTreeWidget *t = tree())
    t->setGeometry(20, 52, w - 38, h - 105);
  // The buttons keep their places from the lower right and upper right corners.
  if (QWidget *b = control(IDC_CANCEL))
    b->move(w - 18 - b->width(), h - 44);
  if (QWidget *b = control(IDC_OK))
    b->move(w - 30 - b->width() - (control(IDC_CANCEL) ? control(IDC_CANCEL)->width() : 0), h - 44);
  if (QWidget *b = control(IDC_CLOSE))
    b->move(w - b->width(), 0);
}

void CExtDlg::resizeEvent(QResizeEvent *event) {
  CSkinDialog::resizeEvent(event);
  place_controls();
}

void CExtDlg::paint_background(QPainter &painter, int width, int height) {
  CRenderManager *rm = CRenderManager::GetInstance();
  // The layers go from back to front: the grey fill, the blue title strip, then the frame, which
  // would be covered if drawn earlier.
  rm->DrawColor(painter, QRect(0, 0, width, height), RGB(245, 245, 245));
  rm->DrawColor(painter, QRect(0, 0, width, 32), RGB(0, 135, 255));
  rm->DrawRect(painter, QRect(0, 0, width, height), 1, RGB(200, 200, 200));
  const QString title = QStringLiteral("文件类型选择");
  const QFont font = rm->DefaultFont();
  const QSize size = rm->GetTextSize(painter, title, font);
  const QRect box(40, 10, size.width(), size.height());
  // Saving the painter keeps the title's font and white pen from leaking into later drawing.
  painter.save();
  painter.setFont(font);
  painter.setPen(Qt::white);
  const QString shown = QFontMetrics(font, painter.device()).elidedText(title, Qt::ElideRight, box.width());
  painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
  painter.restore();
}

void CExtDlg::mousePressEvent(QMouseEvent *event) {
  // The isWindow check keeps the dialog in place when it is embedded in another widget.
  if (event->button() == Qt::LeftButton && isWindow()) {
    // The platform moves the window itself where it can; elsewhere the window follows the mouse.
    QWindow *handle = windowHandle();
    if (handle == nullptr || !handle->startSystemMove()) {
      dragging_ = true;
      // The offset keeps the grabbed point under the mouse: pressed at (150, 120) with the window
      // at (100, 100) it is (50, 20), so a mouse at (180, 120) puts the window at (130, 100).
      drag_offset_ = event->globalPosition().toPoint() - pos();
    }
  }
  CSkinDialog::mousePressEvent(event);
}

void CExtDlg::mouseMoveEvent(QMouseEvent *event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton))
    move(event->globalPosition().toPoint() - drag_offset_);
  CSkinDialog::mouseMoveEvent(event);
}

void CExtDlg::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton)
    dragging_ = false;
  CSkinDialog::mouseReleaseEvent(event);
}

// Acts on the release and only inside the box; a click on the text does not change the mark. The
// event then goes on to the base class whether or not a box was hit.
bool CExtDlg::eventFilter(QObject *watched, QEvent *event) {
  QTreeWidget *t = tree();
  if (t != nullptr && watched == t->viewport() && event->type() == QEvent::MouseButtonRelease) {
    auto *me = static_cast<QMouseEvent *>(event);
    if (me->button() == Qt::LeftButton) {
      const QPoint at = me->position().toPoint();
      QTreeWidgetItem *item = t->itemAt(at);
      if (item != nullptr && check_box_rect(item).contains(at))
        on_check_click(item);
    }
  }
  return CSkinDialog::eventFilter(watched, event);
}

ext_dlg_hook set_ext_dlg_hook(ext_dlg_hook hook) {
  ext_dlg_hook previous = std::move(test_hook());
  test_hook() = std::move(hook);
  return previous;
}

// The hook must finish driving the window before it returns, since the results are read right
// after it. They are copied out because dlg is destroyed on return, and both outputs are
// overwritten after a cancel too.
bool choose_file_types(QWidget *parent, std::map<std::string, int> &filter, int &changed) {
  CExtDlg dlg(parent);
  if (test_hook()) {
    dlg.show();
    test_hook()(dlg);
  } else {
    dlg.exec();
  }
  filter = dlg.chosen();
  changed = dlg.changed();
  return dlg.ok_pressed();
}

CExtDlg *make_ext_dlg_shot() {
  // The disk page has set the windows' font before it opens this window.
  CRenderManager::GetInstance()->SetDefaultFont(QStringLiteral("微软雅黑"), 12, 0, 0, 0);
  auto *dlg = new CExtDlg();
  // No event loop has run yet, so the first tick is made by hand; otherwise the boxes would still
  // be unchecked.
  dlg->on_timer();
  if (QTreeWidget *t = dlg->tree(); t != nullptr && t->topLevelItemCount() > 1) {
    QTreeWidgetItem *root = t->topLevelItem(1);
    root->setExpanded(true);
    // Unchecks the second extension. With more than two in the category, the root stays checked
    // because others keep the old state.
    if (root->childCount() > 1)
      dlg->on_check_click(root->child(1));
  }
  return dlg;
}
