// The export folder window: the user types or browses for the folder that receives the recovered
// files. A folder on the device being recovered is refused (writing there could overwrite what is
// being recovered), and so is an empty text: the window stays open for another choice.
#pragma once

#include <QString>
#include <functional>

#include "ui/skin/skin_dialog.h"

class QLineEdit;

class CExprotDlg : public CSkinDialog {
  Q_OBJECT
public:
  static constexpr int TEMPLATE = 139;
  enum : int { IDC_DIR_EDIT = 1020, IDC_BROWSE = 8004, IDC_OK = 8005, IDC_CANCEL = 8006, IDC_CLOSE = 8001 };

  explicit CExprotDlg(QWidget *parent = nullptr);

  // The folder text (the edit shows it once the window opens, and OK reads the edit back).
  QString export_dir_text;
  // The device being recovered (a device path or an image file).
  QString scanned_device;
  // 1 when the window closed with OK.
  int confirmed = 0;

  QLineEdit *edit() const;

  // The folder chooser the browse button opens: returns the chosen folder, empty when cancelled.
  // Tests replace it; the previous one is returned, an empty one brings the file dialog back.
  using folder_chooser = std::function<QString(QWidget *parent, const QString &title, const QString &start)>;
  static folder_chooser set_folder_chooser(folder_chooser chooser);

  void on_browse();
  void on_ok();
  void on_cancel();

protected:
  void paint_background(QPainter &painter, int width, int height) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  QString choose_folder();
  bool shown_once_ = false;
};

// One line of text drawn at (x, y) (its top-left), cut with "…" at the window's right edge less a
// margin; shared by the small windows' painted texts.
void draw_window_text(QPainter &painter, const QWidget *w, int x, int y, const QString &text, unsigned colour);
