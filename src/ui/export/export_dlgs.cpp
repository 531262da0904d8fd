// The recover button: folder window, export start, progress window.
#include "ui/export/export_dlgs.h"

#include <QPointer>
#include <memory>

#include "control/export_job.h"
#include "control/scan_job.h"
#include "ui/skin/skin_message.h"

namespace {

// The folder window or the progress window of a recover click while it is open (both delete
// themselves on closing, and go with their parent).
QPointer<QDialog> recover_window;

CDoExportDlg *show_progress_window(QWidget *parent, scan_page &page) {
  auto *dlg = new CDoExportDlg(parent);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setWindowModality(Qt::WindowModal);
  dlg->total = page.export_view.total;
  dlg->export_dir = QString::fromStdString(page.export_view.export_dir);
  dlg->on_stop = [&page] { page.export_view.close(); };
  recover_window = dlg;
  dlg->open();
  return dlg;
}

void folder_chosen(QWidget *parent, scan_page &page, const QString &folder) {
  // The window's choice goes to the export job; its reports reach the progress window, once it is
  // open, through these callbacks (the window may be gone by the time the worker ends).
  auto progress = std::make_shared<QPointer<CDoExportDlg>>();
  export_options options;
  options.on_report = [progress](export_progress_view &view) {
    if (*progress)
      (*progress)->show_progress(view);
  };
  options.on_finished = [progress](const export_summary &s) {
    if (*progress)
      (*progress)->export_ended(s);
  };
  const int status = start_export(page, folder.toStdString(), options);
  if (status != EXPORT_STARTED) {
    const export_notice n = export_notice_of(status);
    if (!n.text.empty())
      skin_message_box(parent, QString::fromStdString(n.text), QString::fromStdString(n.title));
    return;
  }
  *progress = show_progress_window(parent, page);
}

} // namespace

void start_recover(QWidget *parent, scan_page &page) {
  if (recover_window != nullptr || export_in_progress())
    return;
  const catalogue &cat = page.cat;
  if (cat.fs_checked().empty() && cat.deep_checked().empty()) {
    skin_message_box(parent, QString::fromUtf8(EXPORT_NOTHING_CHECKED_TEXT), QString::fromUtf8(APP_TITLE));
    return;
  }
  auto *dlg = new CExprotDlg(parent);
  recover_window = dlg;
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setWindowModality(Qt::WindowModal);
  dlg->export_dir_text = QString::fromStdString(page.last_export_dir);
  dlg->scanned_device = QString::fromStdString(page.device_name);
  QObject::connect(dlg, &QDialog::finished, [dlg, parent, &page](int) {
    if (dlg->confirmed != 1)
      return;
    folder_chosen(parent, page, dlg->export_dir_text);
  });
  dlg->open();
}
