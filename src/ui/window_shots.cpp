// The screenshots of the windows: one register_screenshot call per window state worth a look.
#include "ui/skin/screenshots.h"
#include "ui/skin/skin_demo.h"

void register_window_screenshots() {
  register_screenshot(QStringLiteral("skin_demo"), [] { return new CSkinDemoDlg(); });
}
