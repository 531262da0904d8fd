// The scanning page of the main window: progress and status at the top, the folder tree on the
// left, the file list of the selected folder on the right, the hint line, and the pause, back,
// save and recover buttons. It owns the scan_page model the scan job files its results into.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "control/message_port.h"
#include "control/scan_job.h"
#include "ui/skin/skin_dialog.h"

class CScanningDlg : public CSkinDialog {
  Q_OBJECT
public:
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

private:
  std::unique_ptr<scan_page> page_;
  receiver_id main_window_;
};
