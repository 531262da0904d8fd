// Start-up of the windows.
#include "ui/app/kovrinta_app.h"

#include "ui/main_dlg/kovrinta_dlg.h"
#include "ui/main_dlg/welcome_dlg.h"
#include "ui/skin/qt_port.h"
#include "ui/skin/render_manager.h"
#include "ui/skin/skin_message.h"

#include <QFile>

// Takes the program from skin resources through settings to its two windows, strictly in that
// order, since both windows receive the settings. Each window is a local in its own block, so it
// is destroyed before the next step starts.
CKovrintaApp::CKovrintaApp(const QString &settings_dir) : settings_dir_(settings_dir) {
  run_window = [](QDialog &window) { return window.exec(); };
}

int CKovrintaApp::InitInstance() {
  QString message;
  if (!load_skin_resources(&message)) {
    skin_message_box(nullptr, message);
    return 1;
  }
  settings_ = settings_dir_.isEmpty() ? load_app_settings()
                                      : load_app_settings_from(QFile::encodeName(settings_dir_).toStdString());
  {
    CWelComeDlg welcome(settings_);
    run_window(welcome);
  }
  // Declared outside the block below so that it outlives the main window that receives it; it is
  // closed only once that window is gone.
  qt_message_port port;
  {
    CKovrintaDlg main_window(port, settings_);
    run_window(main_window);
  }
  port.close();
  return 0;
}
