// kovrinta-gui: the windows.
#include "ui/skin/screenshots.h"

#include <QApplication>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  int code = 0;
  if (run_screenshot_option(argc, argv, &code))
    return code;
  return 0;
}
