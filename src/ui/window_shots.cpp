// The screenshots of the windows: one register_screenshot call per window state worth a look.
#include "ui/export/export_shots.h"
#include "ui/preview/preview_shots.h"
#include "ui/skin/screenshots.h"
#include "ui/skin/skin_demo.h"
#include "ui/ext/ext_dlg.h"
#include "ui/scanning/scanning_shots.h"

#include "ui/disk/disk_info_dlg.h"
#include "ui/front/front_dlg.h"
#include "ui/main_dlg/kovrinta_dlg.h"
#include "ui/main_dlg/welcome_dlg.h"
#include "ui/scanning/fat12_floppy.h"
#include "ui/skin/qt_port.h"
#include "ui/skin/skin_message.h"

#include <QApplication>
#include <QDir>
#include <QFile>

namespace {

// The windows' message port of the shots (lives as long as the application).
qt_message_port &shot_port() {
  static qt_message_port *port = new qt_message_port(qApp);
  return *port;
}

// The main window showing the mode page with one mode chosen.
QWidget *main_with_mode(int button) {
  auto *w = new CKovrintaDlg(shot_port(), app_settings());
  w->front_page()->on_mode_button(button);
  return w;
}

// A 1.44 MB floppy image with an empty FAT12 volume, written once into the temporary folder.
QString sample_floppy_image() {
  const QString dir = QDir::temp().filePath(QStringLiteral("kovrinta-shots"));
  QDir().mkpath(dir);
  const QString path = QDir(dir).filePath(QStringLiteral("photos.img"));
  fat12_floppy().save(path);
  return path;
}

// The main window on the disk page: three volumes and an image file, the image row chosen.
QWidget *main_on_disk_page() {
  CDiskInfoDlg::set_device_source([](int, bool) {
    return std::vector<disk_row_text>{{"C:", "NTFS", "237 GB", "本地硬盘 256G"},
                                      {"D:", "NTFS", "465 GB", "本地硬盘 500G"},
                                      {"E:", "FAT32", "14 GB", "USB 闪存盘 16G"}};
  });
  auto *w = new CKovrintaDlg(shot_port(), app_settings());
  port_message m;
  m.id = WM_MODE_CHOSEN;
  w->on_message(m);
  w->disk_page()->add_image_file(sample_floppy_image());
  CDiskInfoDlg::set_device_source({});
  return w;
}

} // namespace

void register_window_screenshots() {
  register_screenshot(QStringLiteral("skin_demo"), [] { return new CSkinDemoDlg(); });
  register_screenshot(QStringLiteral("file_types"), [] { return make_ext_dlg_shot(); });
  register_screenshot(QStringLiteral("welcome"), [] { return new CWelComeDlg(app_settings()); });
  register_screenshot(QStringLiteral("modes_deleted"), [] { return main_with_mode(3001); });
  register_screenshot(QStringLiteral("modes_formatted"), [] { return main_with_mode(3002); });
  register_screenshot(QStringLiteral("modes_usb"), [] { return main_with_mode(3003); });
  register_screenshot(QStringLiteral("modes_recycle"), [] { return main_with_mode(3004); });
  register_screenshot(QStringLiteral("modes_partition"), [] { return main_with_mode(3005); });
  register_screenshot(QStringLiteral("modes_full"), [] { return main_with_mode(3006); });
  register_screenshot(QStringLiteral("disk_page_image"), [] { return main_on_disk_page(); });
  register_screenshot(QStringLiteral("about"), [] { return new CAboutDlg(); });
  register_screenshot(QStringLiteral("scanning_running"), [] { return make_scanning_running_shot(); });
  register_screenshot(QStringLiteral("scanning_done"), [] { return make_scanning_done_shot(); });
  register_screenshot(QStringLiteral("export_dir"), make_export_dir_shot);
  register_screenshot(QStringLiteral("export_progress"), make_export_progress_shot);
  register_screenshot(QStringLiteral("export_progress_finished"), make_export_progress_finished_shot);
  register_screenshot(QStringLiteral("preview_jpeg"), make_preview_jpeg_shot);
  register_screenshot(QStringLiteral("preview_text"), make_preview_text_shot);
  register_screenshot(QStringLiteral("preview_none"), make_preview_none_shot);
}
