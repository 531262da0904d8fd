// The export progress window.
#include "ui/export/export_progress_dlg.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>

#include "control/export_job.h"
#include "control/scan_job.h"
#include "ui/export/export_dir_dlg.h"
#include "ui/export/window_drag.h"
#include "ui/skin/render_manager.h"
#include "ui/skin/skin_controls.h"
#include "ui/skin/skin_message.h"

namespace {

// Builds the export window from its skin layout and keeps it current through two entry points:
// show_progress copies a running report into the bar and status label, and export_ended takes the
// final counts and fills the failure line. Both can reach show_finished, whose finished flag makes
// later reports bounce off. The running flag stays true until export_ended, and on_close reads
// both flags to decide whether to ask before stopping. The folder button passes its URL to a
// replaceable opener held in a function-local static, so all windows share it.
CDoExportDlg::url_opener &opener_slot() {
  static CDoExportDlg::url_opener opener;
  return opener;
}

} // namespace

// For one failure of each kind with two different reasons the result reads "2 个文件导出失败：No space
// left on device（1 个）；Permission denied（1 个）".
QString export_failure_text(const export_summary &summary) {
  const int failed = summary.fs_failures + summary.deep_failures;
  if (failed <= 0)
    return {};
  // The first reasons fit the window's line; the rest are summed up.
  constexpr int SHOWN_REASONS = 2;
  QStringList reasons;
  for (const auto &[reason, count] : summary.failure_reasons) {
    // The check runs before appending, so the ellipsis appears only when a third reason exists;
    // exactly two reasons end the loop without it.
    if (reasons.size() == SHOWN_REASONS) {
      reasons << QStringLiteral("…");
      break;
    }
    reasons << QStringLiteral("%1（%2 个）").arg(QString::fromStdString(reason)).arg(count);
  }
  QString text = QStringLiteral("%1 个文件导出失败").arg(failed);
  // Failures without a recorded reason still give the bare count, with no dangling colon.
  if (!reasons.isEmpty())
    text += QStringLiteral("：") + reasons.join(QStringLiteral("；"));
  return text;
}

CDoExportDlg::CDoExportDlg(QWidget *parent)
    : CSkinDialog(TEMPLATE, QStringLiteral("Kovrinta_Resource/export/DoEpt.xml"), parent) {
  setWindowFlag(Qt::FramelessWindowHint);
  // The layout has to be built before the control lookups below; a control it lacks comes back
  // null, hence the guards throughout the class.
  build_from_layout();
  setWindowTitle(QStringLiteral("文件恢复"));
  // The small windows' texts are laid out for the skin's face at 9 points.
  setFont(small_window_font());
  enable_client_drag(this);
  progress_bar = control_as<QProgressBar>(IDC_PROGRESS);
  status_label = control_as<QLabel>(IDC_STATUS);
  // Both buttons belong to the end state and stay hidden until show_finished reveals them.
  for (int id : {IDC_OPEN_DIR, IDC_CLOSE_END})
    if (QWidget *b = control(id))
      b->hide();
  if (progress_bar != nullptr) {
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
  }
  if (status_label != nullptr) {
    status_label->setText(QStringLiteral("文件正在恢复中..."));
    // A QLabel does not paint its own background by default; without this the white Window colour
    // set below would not show.
    status_label->setAutoFillBackground(true);
    QPalette pal = status_label->palette();
    pal.setColor(QPalette::Window, Qt::white);
    status_label->setPalette(pal);
  }
  if (auto *l = control_as<QLabel>(IDC_FAILURES)) {
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, qcolor(RGB(200, 0, 0)));
    l->setPalette(pal);
    l->hide();
  }
  // Both close buttons share on_close, so the stop question depends on the state of the export and
  // not on which button was used.
  for (int id : {IDC_CLOSE, IDC_CLOSE_END})
    if (auto *b = control_as<CSkinButton>(id))
      connect(b, &QPushButton::clicked, this, &CDoExportDlg::on_close);
  if (auto *b = control_as<CSkinButton>(IDC_OPEN_DIR))
    connect(b, &QPushButton::clicked, this, &CDoExportDlg::on_open_dir);
}

// Returns the old opener so that a caller can put it back; passing an empty one restores the
// desktop's own handler in on_open_dir.
CDoExportDlg::url_opener CDoExportDlg::set_url_opener(url_opener opener) {
  url_opener previous = std::move(opener_slot());
  opener_slot() = std::move(opener);
  return previous;
}

// Reports are dropped while total is still 0, so the creator has to set total before the first one
// arrives.
void CDoExportDlg::show_progress(const export_progress_view &view) {
  if (total <= 0 || finished)
    return;
  done = view.done;
  failures = view.failures;
  if (progress_bar != nullptr)
    progress_bar->setValue(view.bar);
  if (status_label != nullptr)
    status_label->setText(QString::fromStdString(view.label));
  // The count comes from the window's own total: 10 files with 2 failures are announced as 8
  // exported.
  if (view.finished)
    show_finished(total - failures);
}

// Clearing running first lets a later close go through without the stop question, even when the
// export was stopped and finished stays 0. The failure line is filled in either case.
void CDoExportDlg::export_ended(const export_summary &summary) {
  running = false;
  failures = summary.fs_failures + summary.deep_failures;
  if (!summary.stopped && !finished) {
    // Every file was tried; with nothing to export no report ever reaches the end.
    done = summary.done;
    show_finished(summary.total - failures);
  }
  if (auto *l = control_as<QLabel>(IDC_FAILURES)) {
    const QString text = export_failure_text(summary);
    l->setText(text);
    l->setVisible(!text.isEmpty());
    // The tooltip lists each reason on its own line, without the limit of two that the visible
    // text has.
    QStringList all;
    for (const auto &[reason, count] : summary.failure_reasons)
      all << QStringLiteral("%1（%2 个）").arg(QString::fromStdString(reason)).arg(count);
    l->setToolTip(all.join('\n'));
  }
}

QString CDoExportDlg::failure_text() const {
  const auto *l = control_as<QLabel>(IDC_FAILURES);
  // isHidden reports an explicit hide of the label itself, so the text is also returned while the
  // whole window has not been shown yet.
  return l != nullptr && !l->isHidden() ? l->text() : QString();
}

void CDoExportDlg::show_finished(int exported) {
  finished = 1;
  if (progress_bar != nullptr)
    progress_bar->setValue(100);
  // A negative count, possible when failures exceed the total, is displayed as 0.
  if (status_label != nullptr)
    status_label->setText(QStringLiteral("恢复完成，共导出 %1 个文件。").arg(exported < 0 ? 0 : exported));
  for (int id : {IDC_OPEN_DIR, IDC_CLOSE_END})
    if (QWidget *b = control(id))
      b->show();
}

// Any answer other than OK leaves the window open and the export untouched. After OK, on_stop is
// called before the window closes; it may be unset.
void CDoExportDlg::on_close() {
  if (!finished && running) {
    if (skin_message_box(this, QString::fromUtf8(EXPORT_STOP_QUESTION), QString::fromUtf8(APP_TITLE),
                         SKIN_MB_OKCANCEL | SKIN_MB_ICONQUESTION) != SKIN_IDOK)
      return;
    if (on_stop)
      on_stop();
  }
  // The qualified name is required because the int member done hides the inherited function.
  // Calling reject here instead would come straight back to on_close.
  QDialog::done(QDialog::Rejected);
}

// QDialog routes Escape and closing the window through reject, so these ask the same question as
// the buttons.
void CDoExportDlg::reject() { on_close(); }

void CDoExportDlg::on_open_dir() {
  if (export_dir.isEmpty())
    return;
  // fromLocalFile turns the path into a file URL and takes care of characters such as spaces or
  // Chinese names.
  const QUrl url = QUrl::fromLocalFile(export_dir);
  if (opener_slot())
    opener_slot()(url);
  else
    QDesktopServices::openUrl(url);
}

void CDoExportDlg::resizeEvent(QResizeEvent *event) {
  if (status_label != nullptr)
    status_label->setGeometry(20, 70, 300, 20);
  CSkinDialog::resizeEvent(event);
}

void CDoExportDlg::paint_background(QPainter &painter, int width, int height) {
  CRenderManager *rm = CRenderManager::GetInstance();
  // The two-point QRect includes both corners, so the line ends at width - 1, while the frame
  // below is given by its size.
  rm->DrawLine(painter, QRect(QPoint(0, 32), QPoint(width - 1, 32)), 1, RGB(200, 200, 200));
  rm->DrawRect(painter, QRect(0, 0, width, height), 1, RGB(200, 200, 200));
  draw_window_text(painter, this, 40, 10, QStringLiteral("文件恢复"), RGB(0, 0, 0));
}
