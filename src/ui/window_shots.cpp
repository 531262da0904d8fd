// The screenshots of the windows: one register_screenshot call per window state worth a look.
#include "ui/export/export_shots.h"
#include "ui/preview/preview_shots.h"
#include "ui/skin/screenshots.h"
#include "ui/skin/skin_demo.h"

void register_window_screenshots() {
  register_screenshot(QStringLiteral("skin_demo"), [] { return new CSkinDemoDlg(); });
  register_screenshot(QStringLiteral("export_dir"), make_export_dir_shot);
  register_screenshot(QStringLiteral("export_progress"), make_export_progress_shot);
  register_screenshot(QStringLiteral("export_progress_finished"), make_export_progress_finished_shot);
  register_screenshot(QStringLiteral("preview_jpeg"), make_preview_jpeg_shot);
  register_screenshot(QStringLiteral("preview_text"), make_preview_text_shot);
  register_screenshot(QStringLiteral("preview_none"), make_preview_none_shot);
}
