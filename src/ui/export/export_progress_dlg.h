// The export progress window: how many of the checked files are done, a stop that asks first while
// files are still being copied, and at the end the count exported, the failures with their reasons,
// and a button that opens the export folder.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

#include "ui/skin/skin_dialog.h"

class QLabel;
class QProgressBar;
class export_progress_view;
struct export_summary;

class CDoExportDlg : public CSkinDialog {
  Q_OBJECT
public:
  static constexpr int TEMPLATE = 149;
  enum : int {
    IDC_STATUS = 1025,
    IDC_FAILURES = 1026, // the failure count and reasons, once the export has ended
    IDC_CLOSE = 8007,
    IDC_PROGRESS = 8008,
    IDC_OPEN_DIR = 8009,
    IDC_CLOSE_END = 8010,
  };

  explicit CDoExportDlg(QWidget *parent = nullptr);

  QProgressBar *progress_bar = nullptr;
  QLabel *status_label = nullptr;
  int total = 0;
  QString export_dir;
  int done = 0;
  int failures = 0;
  int finished = 0;
  // False once the export's worker has ended.
  bool running = true;
  // Asks the export to stop (the user closed the window early and confirmed).
  std::function<void()> on_stop;

  // A report of the export: the page's model of this window after it took the report.
  void show_progress(const export_progress_view &view);
  // The export's worker ended with these counts.
  void export_ended(const export_summary &summary);
  QString failure_text() const;

  void on_close();
  void on_open_dir();

  // What opens the export folder (tests replace it); returns the previous one.
  using url_opener = std::function<void(const QUrl &)>;
  static url_opener set_url_opener(url_opener opener);

  void reject() override;

protected:
  void paint_background(QPainter &painter, int width, int height) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void show_finished(int exported);
};

// The failure line of an ended export: empty without failures, else the count and each reason with
// the number of files it failed.
QString export_failure_text(const export_summary &summary);
