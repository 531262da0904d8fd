// The file-type filter window: the categories and extensions of FileType.xml as a tree with check
// boxes; the chosen extensions restrict what the scanning page files, shows and exports.
#pragma once

#include "ui/skin/skin_dialog.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <map>
#include <string>

class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

class CExtDlg : public CSkinDialog {
  Q_OBJECT
public:
  static constexpr int TEMPLATE = 137;
  static constexpr int IDC_TREE = 1016;
  static constexpr int IDC_CLOSE = 6001;
  static constexpr int IDC_OK = 6005;
  static constexpr int IDC_CANCEL = 6006;
  // Every way out closes the window with this code; ok_pressed() tells OK from the others.
  static constexpr int CLOSE_CODE = TEMPLATE;
  static constexpr int ITEM_HEIGHT = 18;
  static constexpr int TICK_MS = 200;

  // Reads the layout and FileType.xml (the file the category lookups read), fills the tree and the
  // chosen set with every extension and starts the timer whose first tick checks everything.
  explicit CExtDlg(QWidget *parent = nullptr);

  QTreeWidget *tree() const;
  // extension -> category number; an extension shown under two categories keeps the later one.
  const std::map<std::string, int> &chosen() const { return chosen_; }
  // 1 once OK removed an extension, else 0.
  int changed() const { return changed_; }
  bool ok_pressed() const { return ok_pressed_; }
  bool first_tick_pending() const { return first_tick_ != 0; }

  // Root item text of a category number ("图像" ... "其它"); empty for Office and unknown numbers.
  static QString root_text(int category);

  // The timer's work: the first tick checks every item, later ticks do nothing.
  void on_timer();
  // A click on item's check box: item and all its descendants take the opposite state; each
  // ancestor follows while none of its other children keeps the old state; item becomes selected.
  void on_check_click(QTreeWidgetItem *item);
  // Where item's check box is drawn, in the tree's viewport coordinates (empty for no item).
  QRect check_box_rect(QTreeWidgetItem *item) const;
  // OK: every unchecked extension leaves the chosen set; the window closes.
  void on_ok();
  // Cancel and close: the window closes, the chosen set stays whole.
  void on_cancel();
  void reject() override { on_cancel(); }

protected:
  void paint_background(QPainter &painter, int width, int height) override;
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void fill_tree();
  void place_controls();

  std::map<std::string, int> chosen_;
  int first_tick_ = 1;
  int changed_ = 0;
  bool ok_pressed_ = false;
  QTimer *timer_ = nullptr;
  // Dragging the client area moves the window: the press point relative to the window.
  bool dragging_ = false;
  QPoint drag_offset_;
};

// Shows the filter window modally over parent. Afterwards filter holds the chosen extensions
// (extension -> category number) and changed is 1 when OK left at least one out. After cancel or
// close the set holds every extension FileType.xml offers and changed is 0. Returns true for OK.
bool choose_file_types(QWidget *parent, std::map<std::string, int> &filter, int &changed);

// For tests: while set, choose_file_types shows the window without a modal loop and calls the hook,
// which drives it (on_timer, on_check_click, on_ok / on_cancel). Returns the hook it replaces.
using ext_dlg_hook = std::function<void(CExtDlg &)>;
ext_dlg_hook set_ext_dlg_hook(ext_dlg_hook hook);

// The window as its screenshot shows it: after the first tick, with the second category open and one
// of its extensions unchecked.
CExtDlg *make_ext_dlg_shot();
