// The sample window of the shared faces.
#include "ui/skin/skin_demo.h"

#include "ui/skin/render_manager.h"
#include "ui/skin/skin_controls.h"

#include <QProgressBar>

// Builds a sample window from its layout and fills it with fixed values, then paints a header band
// and separators behind the controls. The default font is set before the layout is built, because
// building applies the renderer's font to the window. Controls are looked up by id afterwards, and
// each lookup is tested since it gives null for a missing id or another widget type.
CSkinDemoDlg::CSkinDemoDlg(QWidget *parent)
    : CSkinDialog(TEMPLATE, QStringLiteral("Kovrinta_Resource/common/demo.xml"), parent) {
  CRenderManager::GetInstance()->SetDefaultFont(QStringLiteral("微软雅黑"), 12, 0, 0, 0);
  setWindowFlag(Qt::FramelessWindowHint);
  build_from_layout();
  SetExtrude(true);
  if (auto *bar = control_as<QProgressBar>(130))
    bar->setValue(40);
  if (auto *list = control_as<CSkinListCtrl>(140)) {
    list->InsertColumn(0, QStringLiteral("名称"), 260);
    list->InsertColumn(1, QStringLiteral("大小"), 110);
    // Columns come before rows, so that SetItemText accepts columns 1 and 2.
    list->InsertColumn(2, QStringLiteral("状态"), 110);
    const char *rows[][3] = {{"照片_0412.jpg", "2.4 MB", "良好"}, {"报告.docx", "86 KB", "良好"}, {"旧备份.zip", "14 MB", "部分覆盖"}};
    for (int r = 0; r < 3; r++) {
      list->InsertItem(r, QString::fromUtf8(rows[r][0]));
      list->SetItemText(r, 1, QString::fromUtf8(rows[r][1]));
      list->SetItemText(r, 2, QString::fromUtf8(rows[r][2]));
    }
    list->SelectRow(0);
  }
  if (auto *pause = control_as<CSkinButton>(151))
    pause->setChecked(true);
}

void CSkinDemoDlg::paint_background(QPainter &painter, int width, int height) {
  CRenderManager *rm = CRenderManager::GetInstance();
  rm->DrawColor(painter, QRect(0, 0, width, 44), RGB(245, 247, 250));
  // The band above is 44 pixels high and covers rows 0 to 43, so this line lies directly below it.
  // It ends at width - 1 because both ends are drawn.
  rm->DrawLine(painter, QRect(QPoint(0, 44), QPoint(width - 1, 44)), 1, RGB(200, 200, 200));
  rm->DrawLine(painter, QRect(QPoint(272, 60), QPoint(272, 140)), 1, RGB(200, 200, 200));
  rm->DrawRect(painter, QRect(0, 0, width, height), 1, RGB(200, 200, 200));
}
