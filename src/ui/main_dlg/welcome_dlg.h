// The welcome window shown while the program starts: the title, the slogan and a waiting line on a
// red band. On its first timer tick it fixes the identity of the usage reports and closes.
#pragma once

#include "control/app_settings.h"
#include "ui/skin/skin_dialog.h"

#include <QBasicTimer>

class CWelComeDlg : public CSkinDialog {
  Q_OBJECT
public:
  static constexpr int TEMPLATE = 144;
  static constexpr int TICK_MS = 1000;

  CWelComeDlg(const app_settings &settings, QWidget *parent = nullptr);

  // Time from showing the window to its first tick (tests shorten it).
  void set_tick_ms(int ms) { tick_ms_ = ms; }
  bool identity_set() const { return identity_set_; }

protected:
  void showEvent(QShowEvent *event) override;
  void timerEvent(QTimerEvent *event) override;
  void paint_background(QPainter &painter, int width, int height) override;
  void reject() override {} // the window closes by itself

private:
  app_settings settings_;
  QBasicTimer timer_;
  int tick_ms_ = TICK_MS;
  bool identity_set_ = false;
};

// The about box: a plain dialog with the icon, the name and version, one more line and OK.
class CAboutDlg : public QDialog {
  Q_OBJECT
public:
  static constexpr int TEMPLATE = 100;
  explicit CAboutDlg(QWidget *parent = nullptr);
};
