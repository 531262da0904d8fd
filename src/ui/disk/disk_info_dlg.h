// The disk page of the main window: the devices the chosen recovery mode offers (volumes or
// physical drives) and the image files the user opened, one row each. Start (or a double click)
// tells the main window which row to scan; back returns to the mode page.
#pragma once

#include "control/message_port.h"
#include "ui/skin/skin_dialog.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class CSkinListCtrl;
class QCheckBox;

// The four texts of one list row.
struct disk_row_text {
  QString name, fs, size, model;
};

class CDiskInfoDlg : public CSkinDialog {
  Q_OBJECT
public:
  static constexpr int TEMPLATE = 103;
  enum : int {
    IDC_LIST = 5010,
    IDC_START = 5011,
    IDC_BACK = 5012,    // "刷新" in the removable-media edition
    IDC_REFRESH = 5013, // hidden in the removable-media edition
    IDC_TYPES = 5014,
    IDC_IMAGE = 5015,
  };

  // WM_DEVICE_CHOSEN and WM_SHOW_MODES go to main_window through port.
  CDiskInfoDlg(message_port &port, receiver_id main_window, bool removable_edition, QWidget *parent = nullptr);

  // The mode word the list is built for (set by the main window).
  int page_mode = 1;
  // The file-type choice of the check box (extension -> category number) and whether it restricts.
  std::map<std::string, int> type_filter;
  int type_filter_changed = 0;

  // Rebuilds the list: the devices of page_mode, then the image files opened so far. An empty list
  // shows the notice that no device was found.
  void refresh_device_list();
  // Fills the list the first time the page is about to be shown.
  void fill_once();
  bool filled() const { return filled_; }

  // Opens an image file read-only and adds it as a row (its name, file system, size and "镜像文件");
  // a file already listed is selected instead. False, with a notice, when it cannot be opened.
  bool add_image_file(const QString &path);
  // The image file of a row; empty for a device row (which the scan finds by its number).
  QString image_path_of(int row) const;
  int device_rows() const { return device_rows_; }

  // The buttons, the double click and the check box.
  void on_start();
  void on_row_double_clicked(int row);
  void on_back();
  void on_open_image();
  void on_types_toggled(bool checked);

  CSkinListCtrl *list() const;

  // Where the device rows come from: the mode word and the edition give the rows in the order the
  // scan job numbers them. Tests replace it (an empty function restores the device list).
  using device_source = std::function<std::vector<disk_row_text>(int mode_word, bool removable_edition)>;
  static void set_device_source(device_source source);
  // The rows of the machine's devices.
  static std::vector<disk_row_text> system_devices(int mode_word, bool removable_edition);
  // The file the image button opens; empty when the user cancels. Tests replace it.
  std::function<QString(QWidget *parent)> choose_image_file;

protected:
  void resizeEvent(QResizeEvent *event) override;
  void reject() override {} // Escape does not close a page

private:
  void add_row(const disk_row_text &row);

  message_port &port_;
  receiver_id main_window_;
  bool removable_edition_;
  bool columns_created_ = false;
  bool filled_ = false;
  int device_rows_ = 0;
  struct image_row {
    QString path;
    disk_row_text text;
  };
  std::vector<image_row> images_;
};
