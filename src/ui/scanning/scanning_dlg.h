// The scanning page of the main window: progress and status at the top, the folder tree on the
// left, the file list of the selected folder on the right, the hint line, and the pause, back,
// save and recover buttons. It owns the scan_page model the scan job files its results into.
//
// The page renders what the control layer keeps: the status figures (scan_page::timing), the
// folder tree and the file list (the catalogue, through its events), the hint (the catalogue's
// checked count). Clicks go back to the control layer; the page holds no recovery logic.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "control/catalogue_fanout.h"
#include "control/message_port.h"
#include "control/scan_job.h"
#include "ui/skin/skin_dialog.h"

class CListCtrlEx;
class CPreView;
class CSkinButton;
class QLabel;
class QProgressBar;
class QTreeWidget;
class catalogue_list_model;
class catalogue_tree;

class CScanningDlg : public CSkinDialog {
  Q_OBJECT
public:
  static constexpr int TEMPLATE = 104;
  // Controls of the layout file.
  enum : int {
    IDC_TREE = 1001,
    IDC_HINT = 1022,
    IDC_STATUS = 1023,
    IDC_LIST = 1024,
    IDC_RECOVER = 5020,
    IDC_BACK = 5021,
    IDC_PROGRESS = 5022,
    IDC_PAUSE = 5031,
    IDC_SAVE = 5032,
  };
  // Where the preview child sits and how large it is.
  static constexpr int PREVIEW_X = 850, PREVIEW_Y = 210, PREVIEW_W = 460, PREVIEW_H = 330;

  // port: the windows' message port; main_window: the receiver WM_SCAN_BACK goes to.
  CScanningDlg(message_port &port, receiver_id main_window, QWidget *parent = nullptr);
  ~CScanningDlg() override;

  // The model the scan runs on (recovery_mode, disk_index, target_path are set on it).
  scan_page &page() { return *page_; }

  // Set by the main window before each scan (the disk page's file-type choice).
  std::map<std::string, int> type_filter;
  int type_filter_changed = 0;

  // Starts the scan of page()'s device; false (with the notice shown) when it could not start.
  bool start_scan();

  // The buttons (what a click on them does).
  void pause_clicked();
  void back_clicked();
  void recover_clicked();
  void save_clicked();
  // A double click on a row of the file list (its model row): a folder row opens the folder, a
  // file row shows the file in the preview.
  void open_row(int row);

  // Makes the file list show the catalogue's checked lists again (after the marks were changed
  // for many folders at once, as check_entries and uncheck_all_files do).
  void refresh_list_marks();

  // Asks for the folder a saved scan goes into; "" when cancelled. Tests replace it; by default a
  // folder dialog.
  std::function<QString(QWidget *parent)> choose_session_folder;
  // The name of the session file saved now into folder.
  QString session_file_in(const QString &folder) const;

  // The controls.
  QTreeWidget *tree() const;
  CListCtrlEx *list() const;
  QProgressBar *progress_bar() const;
  QLabel *status_label() const;
  QLabel *hint_label() const;
  CSkinButton *button(int id) const;
  CPreView *preview() const { return preview_; }
  catalogue_list_model *list_model() const { return list_model_; }
  catalogue_tree *tree_sync() const { return tree_sync_; }

  // Texts of the page.
  static const char *const HINT_TEXT;
  static const char *const RESUME_QUESTION;
  static const char *const START_FAILED_TEXT;
  static const char *const SAVE_DONE_TEXT;
  static const char *const SAVE_FAILED_TEXT;
  static const char *const SAVE_STOP_QUESTION;
  static const char *const RESUME_FAILED_TEXT;

protected:
  void paint_background(QPainter &painter, int width, int height) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void layout_controls(int cx, int cy);
  // The controls from the page's figures: bar, status, buttons, hint.
  void show_status();
  void show_results();
  void scan_stopped();
  void report_saved(bool saved);
  void reset_controls();
  void folder_selected(folder_id id);
  void tree_check_clicked(folder_id id);
  // The hint line: the checked count once marks changed, the page's own wording before.
  void show_hint(bool emptied = false);
  // The preview inside the page: its place, moved in when the page is narrower.
  void place_preview();

  std::unique_ptr<scan_page> page_;
  receiver_id main_window_;
  catalogue_fanout fanout_;
  catalogue_list_model *list_model_ = nullptr;
  catalogue_tree *tree_sync_ = nullptr;
  CPreView *preview_ = nullptr;
  bool back_pending_ = false;
  // A save waits for the stop of the running scan; save_result_ is what came of it.
  bool save_pending_ = false;
  bool save_result_ = false;
};
