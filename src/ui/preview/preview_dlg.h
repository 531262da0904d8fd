// The preview window: a child of the scanning page showing the selected found file — a picture
// scaled to fit, the first bytes of a text, or a notice that the type has no preview.
#pragma once

#include "control/catalogue.h"
#include "ui/skin/skin_dialog.h"

class scan_page;

class CPreView : public CSkinDialog {
  Q_OBJECT
public:
  explicit CPreView(QWidget *parent = nullptr);
  // Reads the file's first bytes through the engine (never from an exported copy) and shows them;
  // the window is shown.
  void preview_file(scan_page &page, file_ref f);
};
