// The recovery-mode page of the main window: six mode buttons on the left panel, the description
// of the chosen mode on the right, and the start button, which tells the main window to go on
// with the chosen mode word.
#pragma once

#include "control/message_port.h"
#include "ui/skin/skin_dialog.h"

#include <QStringList>

class CSkinButton;
class QLabel;

// One recovery mode: its button, its mode word and the seven texts of the page.
struct recovery_mode_info {
  int button;
  int mode_word;
  const char *headline;
  const char *lines[6];
};

// The six modes in button order (3001 to 3006).
const recovery_mode_info *recovery_modes(int *count);
// The mode of a button; null for any other id.
const recovery_mode_info *recovery_mode_of_button(int button);

class CFrontDlg : public CSkinDialog {
  Q_OBJECT
public:
  static constexpr int TEMPLATE = 152;
  enum : int {
    IDC_MODE_FIRST = 3001,
    IDC_MODE_LAST = 3006,
    IDC_START = 3007,
    IDC_HEADLINE = 1035,
    IDC_CAPTION = 1036,
    IDC_LINE_FIRST = 1037,
    IDC_LINE_LAST = 1042,
  };

  // WM_MODE_CHOSEN goes to main_window through port.
  CFrontDlg(message_port &port, receiver_id main_window, QWidget *parent = nullptr);

  // The mode word of the chosen mode (1 until the user chooses).
  int selected_mode = 1;
  // The button checked now.
  int checked_button() const { return checked_button_; }
  // A click on one of the mode buttons.
  void on_mode_button(int id);
  // The start button.
  void on_start();
  // The seven texts shown now (headline, then the six lines).
  QStringList shown_texts() const;

protected:
  void paint_background(QPainter &painter, int width, int height) override;
  void resizeEvent(QResizeEvent *event) override;
  void reject() override {} // Escape does not close a page

private:
  void show_texts(const recovery_mode_info &mode);
  void sync_checks();

  message_port &port_;
  receiver_id main_window_;
  int checked_button_ = IDC_MODE_FIRST;
};
