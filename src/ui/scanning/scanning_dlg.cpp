#include "ui/scanning/scanning_dlg.h"

CScanningDlg::CScanningDlg(message_port &port, receiver_id main_window, QWidget *parent)
    : CSkinDialog(104, QStringLiteral("Kovrinta_Resource/scan/Scanning.xml"), parent),
      page_(std::make_unique<scan_page>(port)), main_window_(main_window) {}

CScanningDlg::~CScanningDlg() = default;

bool CScanningDlg::start_scan() {
  type_filter.clear();
  type_filter_changed = 0;
  return ::start_scan(*page_) == 0;
}
