// Named screenshots of the windows: `kovrinta-gui --screenshot DIR` (under the offscreen platform)
// makes each registered window in turn, shows it, and saves DIR/<name>.png.
//
// Registration is explicit: register_window_screenshots() (src/ui/window_shots.cpp) lists every
// window's shots, one call each, so that nothing depends on static initialisers surviving the link.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// make returns a new top-level widget, owned and deleted by the caller once it is saved.
void register_screenshot(const QString &name, std::function<QWidget *()> make);
QStringList screenshot_names();
void clear_screenshots();

// Registers the shots of every window (defined once, in src/ui/window_shots.cpp).
void register_window_screenshots();

// Makes and saves every registered shot into dir (created when missing); *written gets the files
// written. Returns the number of shots that failed.
int save_screenshots(const QString &dir, QStringList *written = nullptr);

// The program's hidden option: when argv holds "--screenshot DIR", loads the resource file, saves
// every shot into DIR and returns the process exit code in *exit_code, returning true; otherwise
// returns false and the program starts as usual.
bool run_screenshot_option(int argc, char **argv, int *exit_code);
