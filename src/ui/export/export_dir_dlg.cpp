// The export folder window.
#include "ui/export/export_dir_dlg.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>

#include "control/export_guard.h"
#include "control/export_job.h"
#include "control/scan_job.h"
#include "ui/export/window_drag.h"
#include "ui/skin/render_manager.h"
#include "ui/skin/skin_controls.h"
#include "ui/skin/skin_message.h"

namespace {

// Lets the user type or browse for a folder and closes with OK only once export_target_refused
// accepts it. The text lives both in export_dir_text and in the edit: the first show copies it to
// the edit, typing copies it back, and the handlers bring the two together before using either.
// The caller sets export_dir_text and scanned_device before opening, and afterwards reads
// confirmed and export_dir_text. The folder chooser is shared by all instances.
CExprotDlg::folder_chooser &chooser_slot() {
  static CExprotDlg::folder_chooser chooser;
  return chooser;
}

} // namespace

void draw_window_text(QPainter &painter, const QWidget *w, int x, int y, const QString &text, unsigned colour) {
  // Measuring for the painter's own device makes the cut match the width the text really takes
  // there.
  const QFontMetrics fm(w->font(), painter.device());
  // In a window 400 wide, text at x 10 gets 382 pixels; the last 8 are the margin.
  const int room = w->width() - x - 8;
  painter.save();
  painter.setFont(w->font());
  painter.setPen(qcolor(colour));
  painter.drawText(QRect(x, y, room, fm.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   fm.elidedText(text, Qt::ElideRight, room));
  painter.restore();
}

CExprotDlg::CExprotDlg(QWidget *parent)
    : CSkinDialog(TEMPLATE, QStringLiteral("Kovrinta_Resource/export/Export.xml"), parent) {
  setWindowFlag(Qt::FramelessWindowHint);
  build_from_layout();
  setWindowTitle(QStringLiteral("文件导出"));
  // The small windows' texts are laid out for the skin's face at 9 points.
  setFont(small_window_font());
  enable_client_drag(this);
  if (auto *b = control_as<CSkinButton>(IDC_BROWSE))
    connect(b, &QPushButton::clicked, this, &CExprotDlg::on_browse);
  if (auto *b = control_as<CSkinButton>(IDC_OK)) {
    connect(b, &QPushButton::clicked, this, &CExprotDlg::on_ok);
    b->setDefault(true);
  }
  for (int id : {IDC_CANCEL, IDC_CLOSE})
    if (auto *b = control_as<CSkinButton>(id))
      connect(b, &QPushButton::clicked, this, &CExprotDlg::on_cancel);
  if (QLineEdit *ed = edit()) {
    ed->setTextMargins(3, 0, 0, 0);
    // textEdited reports typing but not setText, so code that fills the edit has to keep
    // export_dir_text in step itself.
    connect(ed, &QLineEdit::textEdited, this, [this](const QString &t) { export_dir_text = t; });
  }
}

QLineEdit *CExprotDlg::edit() const { return control_as<QLineEdit>(IDC_DIR_EDIT); }

CExprotDlg::folder_chooser CExprotDlg::set_folder_chooser(folder_chooser chooser) {
  // The old chooser is moved out before the slot is overwritten, so a caller can put it back
  // later.
  folder_chooser previous = std::move(chooser_slot());
  chooser_slot() = std::move(chooser);
  return previous;
}

QString CExprotDlg::choose_folder() {
  const QString title = QStringLiteral("选择安装路径");
  if (chooser_slot())
    return chooser_slot()(this, title, export_dir_text);
  return QFileDialog::getExistingDirectory(this, title, export_dir_text);
}

void CExprotDlg::on_browse() {
  // Typed text is picked up first because it is the folder where the chooser starts, and it
  // remains in force if the user cancels.
  if (QLineEdit *ed = edit())
    export_dir_text = ed->text();
  const QString chosen = choose_folder();
  if (!chosen.isEmpty())
    export_dir_text = chosen;
  if (QLineEdit *ed = edit())
    ed->setText(export_dir_text);
  if (export_dir_text.isEmpty())
    skin_message_box(this, QStringLiteral("目录为空"));
}

// Each turn reads the edit, makes the path absolute and checks it. A refusal asks for another
// folder and runs the same checks on that one, so no choice reaches accept unchecked. The early
// returns leave the window open with confirmed untouched.
void CExprotDlg::on_ok() {
  for (;;) {
    if (QLineEdit *ed = edit())
      export_dir_text = ed->text().trimmed();
    if (export_dir_text.isEmpty()) {
      // Nothing to export into: say so and let the user choose.
      skin_message_box(this, QString::fromUtf8(EXPORT_NO_DIRECTORY_TEXT), QString::fromUtf8(APP_TITLE));
      return;
    }
    // A relative text would land wherever the program happens to run.
    export_dir_text = QDir::cleanPath(QFileInfo(export_dir_text).absoluteFilePath());
    if (QLineEdit *ed = edit())
      ed->setText(export_dir_text);
    if (!export_target_refused(export_dir_text.toStdString(), scanned_device.toStdString()))
      break;
    skin_message_box(this, QString::fromUtf8(EXPORT_REFUSED_TEXT));
    const QString again = choose_folder();
    if (again.isEmpty())
      return; // the window stays open with the refused text for the user to change
    // The new choice goes through the edit because the next turn reads its text from there.
    if (QLineEdit *ed = edit())
      ed->setText(again);
  }
  // Set before accept, which emits finished: start_recover's handler for that signal reads
  // confirmed and drops the export unless it is 1.
  confirmed = 1;
  accept();
}

void CExprotDlg::on_cancel() {
  confirmed = 0;
  reject();
}

void CExprotDlg::showEvent(QShowEvent *event) {
  // The caller sets export_dir_text after construction, so the edit can be filled only now. Later
  // shows leave it alone, which keeps what the user typed.
  if (!shown_once_) {
    shown_once_ = true;
    if (QLineEdit *ed = edit())
      ed->setText(export_dir_text);
  }
  CSkinDialog::showEvent(event);
}

void CExprotDlg::resizeEvent(QResizeEvent *event) {
  if (QLineEdit *ed = edit())
    ed->setGeometry(11, 80, width() - 110, 22);
  CSkinDialog::resizeEvent(event);
}

void CExprotDlg::paint_background(QPainter &painter, int width, int height) {
  CRenderManager *rm = CRenderManager::GetInstance();
  rm->DrawLine(painter, QRect(QPoint(0, 32), QPoint(width - 1, 32)), 1, RGB(200, 200, 200));
  rm->DrawRect(painter, QRect(0, 0, width, height), 1, RGB(200, 200, 200));
  // A QRect built from two points includes both corners, so this field spans y 78 to 104 and
  // surrounds the edit, which occupies y 80 to 101.
  rm->DrawColor(painter, QRect(QPoint(10, 78), QPoint(300, 104)), RGB(255, 255, 255));
  rm->DrawRect(painter, QRect(QPoint(10, 78), QPoint(300, 104)), 1, RGB(100, 100, 100));
  draw_window_text(painter, this, 10, 52, QStringLiteral("请选择文件导出目录："), RGB(0, 0, 0));
  draw_window_text(painter, this, 10, 127, QStringLiteral(" 请您勿将文件恢复到需要恢复数据的磁盘分区，以免造成二次破坏"),
                   RGB(255, 0, 0));
  draw_window_text(painter, this, 40, 10, QStringLiteral("文件导出"), RGB(0, 0, 0));
}
