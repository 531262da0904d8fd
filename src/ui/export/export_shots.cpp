// Sample states of the export windows.
#include "ui/export/export_shots.h"

#include <QLineEdit>

#include "control/export_job.h"
#include "ui/export/export_dir_dlg.h"
#include "ui/export/export_progress_dlg.h"

// Creates export windows in fixed sample states without running an export, by setting their public
// fields and feeding them made-up reports and a summary. The progress samples set total before
// show_progress, which ignores reports while it is 0. Each dialog is allocated without a parent,
// so the caller has to delete it.
QWidget *make_export_dir_shot() {
  auto *dlg = new CExprotDlg();
  dlg->export_dir_text = QStringLiteral("/home/user/恢复的文件");
  dlg->scanned_device = QStringLiteral("/dev/sdb1");
  return dlg;
}

QWidget *make_export_progress_shot() {
  auto *dlg = new CDoExportDlg();
  dlg->total = 12;
  dlg->export_dir = QStringLiteral("/home/user/恢复的文件/沃岚数据恢复导出目录");
  export_progress_view view(12, dlg->export_dir.toStdString());
  view.running = true;
  view.apply(export_progress(5, 0, 5 << 20));
  dlg->show_progress(view);
  return dlg;
}

QWidget *make_export_progress_finished_shot() {
  auto *dlg = new CDoExportDlg();
  dlg->total = 10;
  dlg->export_dir = QStringLiteral("/home/user/恢复的文件/沃岚数据恢复导出目录");
  export_progress_view view(10, dlg->export_dir.toStdString());
  view.running = true;
  view.apply(export_progress(10, 2, 10 << 20));
  dlg->show_progress(view);
  // The summary splits the 2 failures of the report above into one of each kind, and both reasons
  // fit the line without an ellipsis.
  export_summary s;
  s.status = EXPORT_FINISHED;
  s.total = 10;
  s.done = 10;
  s.fs_failures = 1;
  s.deep_failures = 1;
  s.failure_reasons = {{"No space left on device", 1}, {"Permission denied", 1}};
  dlg->export_ended(s);
  return dlg;
}
