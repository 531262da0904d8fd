// The main window: the title, the three pages (recovery modes, disk selection, scanning) switched
// by the pages' messages, the tutorial and support links, and maximize, restore and close. It has
// no system caption: it is dragged by its free area, and a double click near its top maximizes or
// restores it. Right-clicking the title area offers the about box.
#pragma once

#include "control/app_settings.h"
#include "control/message_port.h"
#include "ui/skin/skin_dialog.h"

#include <QPoint>
#include <QRect>
#include <QUrl>
#include <functional>

class CFrontDlg;
class CDiskInfoDlg;
class CScanningDlg;
class QMenu;

class CKovrintaDlg : public CSkinDialog, public message_handler {
  Q_OBJECT
public:
  static constexpr int TEMPLATE = 102;
  static constexpr int MIN_WIDTH = 1000;
  static constexpr int MIN_HEIGHT = 700;
  static constexpr int CMD_ABOUT = 16;
  enum : int {
    IDC_TITLE = 1026,
    IDC_LOGO = 1027,
    IDC_CLOSE = 5000,
    IDC_MAXIMIZE = 4999,
    IDC_RESTORE = 4998,
    IDC_TUTORIAL = 5006,
    IDC_SUPPORT = 5007,
  };

  // The window registers with port; its pages post to it there.
  CKovrintaDlg(message_port &port, const app_settings &settings, QWidget *parent = nullptr);
  ~CKovrintaDlg() override;

  long on_message(port_message &m) override;
  receiver_id self() const { return registration_.id(); }

  CFrontDlg *front_page() const { return front_; }
  CDiskInfoDlg *disk_page() const { return disk_; }
  CScanningDlg *scanning_page() const { return scan_; }
  bool maximized() const { return maximized_; }
  // What the last start of a scan answered (false before the first).
  bool last_scan_started() const { return last_scan_started_; }

  // The buttons.
  void on_tutorial();
  void on_support();
  void on_close_button();
  void toggle_maximize(bool centre);
  // A command of the title area's menu (CMD_ABOUT opens the about box).
  void on_sys_command(int command);
  // The title area's menu ("关于 Kovrinta(&A)..."); the caller owns it.
  QMenu *make_title_menu();

  // Opens an address of the two links (tests replace it); true when it was handed on.
  std::function<bool(const QUrl &url)> open_url;
  // Sends a usage event: action, uicode, dlgid, text, wait (tests replace it).
  std::function<void(int action, int uicode, int dlgid, const std::string &text, int wait)> send_usage;
  // Shows the about box (tests replace it).
  std::function<void()> show_about;

protected:
  void paint_background(QPainter &painter, int width, int height) override;
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void reject() override {} // Escape does not end the program

private:
  void open_link(const std::string &address, int button, const QString &unset_notice);
  void send_quit_event();
  void show_disk_page();
  void centre_window();
  void layout_controls();

  app_settings settings_;
  receiver_registration registration_;
  CFrontDlg *front_ = nullptr;
  CDiskInfoDlg *disk_ = nullptr;
  CScanningDlg *scan_ = nullptr;
  bool maximized_ = false;
  QRect saved_rect_;
  bool quit_sent_ = false;
  bool last_scan_started_ = false;
  // Dragging by hand where the platform cannot move the window itself.
  bool dragging_ = false;
  QPoint drag_offset_;
};

// True for an address the links may open: http or https with a host.
bool link_address_allowed(const QUrl &url);
