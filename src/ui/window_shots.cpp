// The screenshots of the windows: one register_screenshot call per window state worth a look.
#include "ui/skin/screenshots.h"
#include "ui/skin/skin_demo.h"
#include "ui/ext/ext_dlg.h"

void register_window_screenshots() {
  register_screenshot(QStringLiteral("skin_demo"), [] { return new CSkinDemoDlg(); });
  register_screenshot(QStringLiteral("file_types"), [] { return make_ext_dlg_shot(); });
}
