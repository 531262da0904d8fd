// The screenshot registry and the --screenshot option.
#include "ui/skin/screenshots.h"

#include "ui/skin/render_manager.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Keeps a process-wide list of named widget factories and turns each into a PNG file. Registration
// fills the list; saving walks it in registration order, building, showing, grabbing and
// destroying one widget at a time. The command-line entry installs the fonts and loads the
// resources before it registers or makes a window, so the pictures use both.
std::vector<std::pair<QString, std::function<QWidget *()>>> &shots() {
  static std::vector<std::pair<QString, std::function<QWidget *()>>> list;
  return list;
}

} // namespace

void register_screenshot(const QString &name, std::function<QWidget *()> make) {
  // A repeated name swaps the factory in place: the shot keeps its position and its file is
  // written once.
  for (auto &s : shots()) {
    if (s.first == name) {
      s.second = std::move(make);
      return;
    }
  }
  shots().emplace_back(name, std::move(make));
}

QStringList screenshot_names() {
  QStringList names;
  for (const auto &s : shots())
    names << s.first;
  return names;
}

void clear_screenshots() { shots().clear(); }

int save_screenshots(const QString &dir, QStringList *written) {
  int failed = 0;
  if (!QDir().mkpath(dir)) {
    std::fprintf(stderr, "screenshot: cannot create %s\n", qPrintable(dir));
    // Without the folder nothing can be written, so the whole registry counts as failed.
    return (int)shots().size();
  }
  for (const auto &s : shots()) {
    // Owning the widget here deletes it at the end of each pass, before the next window is made.
    std::unique_ptr<QWidget> w(s.second());
    if (!w) {
      std::fprintf(stderr, "screenshot %s: no window\n", qPrintable(s.first));
      failed++;
      continue;
    }
    w->show();
    // Let layouts, deferred moves and the first paint settle.
    for (int i = 0; i < 5; i++)
      QApplication::processEvents();
    const QString file = QDir(dir).filePath(s.first + ".png");
    if (!w->grab().save(file, "PNG")) {
      std::fprintf(stderr, "screenshot %s: cannot write %s\n", qPrintable(s.first), qPrintable(file));
      failed++;
    } else if (written != nullptr) {
      written->append(file);
    }
    w->hide();
  }
  return failed;
}

bool run_screenshot_option(int argc, char **argv, int *exit_code) {
  QString dir;
  for (int i = 1; i < argc; i++) {
    // The last pair wins; the option as final argument has no folder after it and is ignored.
    if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
      dir = QString::fromLocal8Bit(argv[i + 1]);
  }
  if (dir.isEmpty())
    return false;
  install_font_substitutes();
  QString message;
  if (!load_skin_resources(&message)) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    *exit_code = 2;
    return true;
  }
  register_window_screenshots();
  QStringList written;
  const int failed = save_screenshots(dir, &written);
  for (const QString &f : written)
    std::printf("%s\n", qPrintable(f));
  *exit_code = failed == 0 ? 0 : 1;
  return true;
}
