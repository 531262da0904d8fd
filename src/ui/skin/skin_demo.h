// A sample window of the shared faces and controls (the first screenshot; also a quick look at the
// skin when a face changes).
#pragma once

#include "ui/skin/skin_dialog.h"

class CSkinDemoDlg : public CSkinDialog {
  Q_OBJECT
public:
  static constexpr int TEMPLATE = 900;
  explicit CSkinDemoDlg(QWidget *parent = nullptr);

protected:
  void paint_background(QPainter &painter, int width, int height) override;
};
