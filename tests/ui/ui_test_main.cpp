// The windows' tests run under Qt's offscreen platform with the program's resource file loaded.
#include "control/scan_session_file.h"
#include "ui/skin/render_manager.h"
#include "ui/skin/skin_message.h"

#include <QApplication>
#include <QFont>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  install_font_substitutes();
  // The windows find their layouts in the resource file the build made.
  CRenderManager::GetInstance()->SetWorkDirectory(QStringLiteral(KOVRINTA_RESOURCE_DIR));
  QString message;
  if (!load_skin_resources(&message))
    std::fprintf(stderr, "test_ui: %s (%s)\n", qPrintable(message), KOVRINTA_RESOURCE_DIR);
  // Each run keeps its own index of saved sessions, so no earlier run offers to resume.
  QTemporaryDir session_index;
  set_session_index_dir(session_index.path().toStdString());
  ::testing::InitGoogleTest(&argc, argv);
  // A box no test expected would wait for a click that never comes: it fails the test instead.
  set_skin_message_hook([](QWidget *, const QString &text, const QString &, unsigned) {
    ADD_FAILURE() << "unexpected message box: " << text.toStdString();
    return SKIN_IDCANCEL;
  });
  return RUN_ALL_TESTS();
}
