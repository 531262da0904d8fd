// The application: loads the skin resources, reads the installation settings, shows the welcome
// window and then the main window, and ends when the main window closes.
#pragma once

#include "control/app_settings.h"

#include <QString>
#include <functional>

class QDialog;

class CKovrintaApp {
public:
  // settings_dir: folder of config.ini and kovrinta.ini; empty = the program's usual search (the
  // current directory, else the program's folder).
  explicit CKovrintaApp(const QString &settings_dir = QString());

  // The start-up; returns the process exit code (1 when the skin resources cannot be loaded, after
  // the notice; no window is shown then).
  int InitInstance();

  const app_settings &settings() const { return settings_; }
  // Runs a window modally (tests replace it and close the window at once).
  std::function<int(QDialog &window)> run_window;

private:
  QString settings_dir_;
  app_settings settings_;
};
