// kovrinta-gui: the windows.
#include "ui/app/kovrinta_app.h"
#include "ui/skin/render_manager.h"
#include "ui/skin/screenshots.h"

#include <QApplication>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  int code = 0;
  // When this returns true, the code it was handed becomes the exit status and the normal start is
  // skipped.
  if (run_screenshot_option(argc, argv, &code))
    return code;
  install_font_substitutes();
  CKovrintaApp kovrinta;
  return kovrinta.InitInstance();
}
