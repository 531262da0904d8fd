// The recovery-mode page.
#include "ui/front/front_dlg.h"

#include "ui/app/label_style.h"
#include "ui/skin/render_manager.h"
#include "ui/skin/skin_controls.h"

#include <QLabel>
#include <QPainter>

namespace {

// Drives the recovery-mode page from one static table that ties each button to a mode word and its
// texts. A click looks up the row, shows its texts, moves the check mark and stores the word in
// selected_mode. The start button then only posts a message without the word, so the choice stays
// in selected_mode. The first row has to belong to the first button, because the constructor
// checks that button and shows row 0.
const recovery_mode_info MODES[] = {
    {3001, 1, "文件被删除或不明原因丢失，但其他文件正常的情况",
     {"·恢复被误操作删除的文件", "·恢复各种原因下删除的文件", "·精准快速地扫描文件系统数据", "·深度扫描磁盘文件数据",
      "·边扫描边恢复，高效率恢复文件数据", "·以列表方式展示丢失的文件，方便预览和恢复操作"}},
    {3002, 3, "恢复格式化前的磁盘中的文件",
     {"·误格式化了磁盘", "·磁盘文件异常消失", "·磁盘文件变成奇怪文件名", "·文件夹双击提示错误",
      "·提示未格式化(也可尝试磁盘分区丢失功能)", "·以列表方式展示丢失的文件，方便预览和恢复操作"}},
    {3003, 3, "抢救恢复任何USB存储设备里的文件数据",
     {"·立即抢救U盘、手机外置存储卡、相机存储卡等USB设备", "·系统提示未格式化的USB设备", "·文件目录变成乱码的USB设备",
      "·深度恢复误操作（格式化、删除等）导致的数据丢失", "·抢救任何情况下造成的数据丢失",
      "·以列表方式展示丢失的文件，方便预览和恢复操作"}},
    {3004, 1, "恢复回收站被清空的文件",
     {"·快速精准地全盘搜索回收站被清空的文件", "·恢复放进回收站时被系统自动更名的文件", "·边扫描边恢复，高效率找回文件",
      "·精准快速解析回收站被清空的文件数据", "·深度扫描磁盘文件数据", "·以列表方式展示丢失的文件，方便预览和恢复操作"}},
    {3005, 4, "恢复丢失分区中的文件",
     {"·误删除分区或重新分区后分区丢失", "·整个磁盘变成一个分区", "·提示未格式化(此问题亦可尝试误格式化恢复功能)",
      "·误Ghost后，分区变成一个或者重新划分分区", "·深度扫描磁盘文件数据", "·以列表方式展示丢失的文件，方便预览和恢复操作"}},
    {3006, 3, "进行全面恢复，深度扫描磁盘，适合绝对多数情况",
     {"·对数据存储区进行深度扫描", "·深度恢复任何原因丢失的数据", "·恢复不被系统识别的分区(如：RAW分区或非Windows分区)",
      "·深度恢复用户误操作(格式化，删除)导致的数据丢失", "·精准快速地扫描文件系统数据",
      "·以列表方式展示丢失的文件，方便预览和恢复操作"}},
};

} // namespace

// The count follows the table's size, and a null count is accepted. The result points to static
// data, which stays valid and must not be freed.
const recovery_mode_info *recovery_modes(int *count) {
  if (count != nullptr)
    *count = (int)(sizeof(MODES) / sizeof(MODES[0]));
  return MODES;
}

// The button is the key because mode words repeat: 3002, 3003 and 3006 all carry 3.
const recovery_mode_info *recovery_mode_of_button(int button) {
  for (const recovery_mode_info &m : MODES)
    if (m.button == button)
      return &m;
  return nullptr;
}

CFrontDlg::CFrontDlg(message_port &port, receiver_id main_window, QWidget *parent)
    : CSkinDialog(TEMPLATE, QStringLiteral("Kovrinta_Resource/front/front.xml"), parent), port_(port),
      main_window_(main_window) {
  build_from_layout();

  // Texts and their places: the headline, the caption, then the six lines 45 pixels apart.
  const struct {
    int id;
    QRect place;
    label_style style;
  } labels[] = {
      {IDC_HEADLINE, QRect(300, 60, 590, 40), {16, RGB(49, 49, 49)}},
      {IDC_CAPTION, QRect(305, 115, 600, 30), {14, RGB(55, 55, 55)}},
  };
  for (const auto &l : labels) {
    if (QLabel *label = control_as<QLabel>(l.id)) {
      label->setGeometry(l.place);
      apply_label_style(label, l.style);
    }
  }
  for (int id = IDC_LINE_FIRST; id <= IDC_LINE_LAST; id++) {
    if (QLabel *label = control_as<QLabel>(id)) {
      // The third line, id 1039, lands at y = 168 + 45 * 2 = 258.
      label->setGeometry(340, 168 + 45 * (id - IDC_LINE_FIRST), 600, 30);
      apply_label_style(label, {12, RGB(70, 70, 70)});
    }
  }
  if (QLabel *caption = control_as<QLabel>(IDC_CAPTION))
    caption->setText(QStringLiteral("本功能支持："));

  for (int id = IDC_MODE_FIRST; id <= IDC_MODE_LAST; id++) {
    if (auto *b = control_as<CSkinButton>(id)) {
      b->setCheckable(true);
      // id is captured by value because the loop variable is gone by the time a click arrives.
      connect(b, &QPushButton::clicked, this, [this, id] { on_mode_button(id); });
    }
  }
  if (auto *start = control_as<CSkinButton>(IDC_START))
    connect(start, &QPushButton::clicked, this, [this] { on_start(); });

  // sync_checks reads this field, so it is set first. The initial selected_mode of 1 equals the
  // first row's word, which makes start usable without a click.
  checked_button_ = IDC_MODE_FIRST;
  sync_checks();
  show_texts(MODES[0]);
}

// Makes the buttons exclusive by setting each one from checked_button_. setChecked does not emit
// clicked, so this cannot re-enter on_mode_button.
void CFrontDlg::sync_checks() {
  for (int id = IDC_MODE_FIRST; id <= IDC_MODE_LAST; id++)
    if (auto *b = control_as<CSkinButton>(id))
      b->setChecked(id == checked_button_);
}

void CFrontDlg::show_texts(const recovery_mode_info &mode) {
  if (QLabel *headline = control_as<QLabel>(IDC_HEADLINE))
    headline->setText(QString::fromUtf8(mode.headline));
  for (int i = 0; i < 6; i++)
    if (QLabel *line = control_as<QLabel>(IDC_LINE_FIRST + i))
      line->setText(QString::fromUtf8(mode.lines[i]));
}

// An id without a row changes nothing. Clicking the current button again skips the text update but
// still needs sync_checks, since the click has just unchecked it.
void CFrontDlg::on_mode_button(int id) {
  const recovery_mode_info *mode = recovery_mode_of_button(id);
  if (mode == nullptr)
    return;
  if (id != checked_button_) {
    show_texts(*mode);
    checked_button_ = id;
    update();
  }
  // A click toggles a checkable button by itself; the checked one stays checked.
  sync_checks();
  selected_mode = mode->mode_word;
}

void CFrontDlg::on_start() { post_message(port_, main_window_, WM_MODE_CHOSEN); }

// The literal ids are the six lines from IDC_LINE_FIRST to IDC_LINE_LAST. A label missing from the
// layout is left out, so positions are fixed only when all are present.
QStringList CFrontDlg::shown_texts() const {
  QStringList texts;
  for (int id : {(int)IDC_HEADLINE, 1037, 1038, 1039, 1040, 1041, 1042})
    if (const QLabel *label = control_as<QLabel>(id))
      texts << label->text();
  return texts;
}

void CFrontDlg::paint_background(QPainter &painter, int width, int height) {
  (void)width;
  CRenderManager *rm = CRenderManager::GetInstance();
  // Both corners are included, so the panel is 230 pixels wide, from x 10 to 239, with the
  // separator two pixels further right at 241.
  rm->DrawColor(painter, QRect(QPoint(10, 30), QPoint(239, height - 31)), RGB(251, 252, 254));
  rm->DrawLine(painter, QRect(QPoint(241, 30), QPoint(241, height - 30)), 1, RGB(200, 200, 200));
}

void CFrontDlg::resizeEvent(QResizeEvent *event) {
  CSkinDialog::resizeEvent(event);
  // Keeps the button at a fixed distance from the lower right corner: at 950 by 600 its upper left
  // corner is (755, 529).
  if (QWidget *start = control(IDC_START))
    start->move(width() - 195, height() - 71);
}
