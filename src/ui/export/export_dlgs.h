// The export windows: the folder chooser (refusing a folder on the scanned device) and the export
// progress window.
#pragma once

#include "ui/export/export_dir_dlg.h"
#include "ui/export/export_progress_dlg.h"

class QWidget;
class scan_page;

// What the recover button does: asks for the folder (nothing checked: the notice), starts the export
// of the page's checked files there and shows the progress window. Returns at once; the windows are
// window-modal and the end arrives as WM_EXPORT_FINISHED on the page. A click while the windows of
// an earlier one are open, or while an export runs, does nothing.
void start_recover(QWidget *parent, scan_page &page);
