// Sample states of the preview window.
#include "ui/preview/preview_shots.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "ui/preview/preview_dlg.h"

QByteArray sample_jpeg(int width, int height) {
  QImage img(width, height, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0, QColor(70, 130, 210));
  sky.setColorAt(1, QColor(200, 225, 250));
  p.fillRect(img.rect(), sky);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 210, 80));
  p.drawEllipse(QPointF(width * 0.78, height * 0.25), height * 0.1, height * 0.1);
  p.setBrush(QColor(90, 160, 80));
  p.drawEllipse(QPointF(width * 0.25, height * 1.05), width * 0.45, height * 0.4);
  p.setBrush(QColor(60, 130, 60));
  p.drawEllipse(QPointF(width * 0.8, height * 1.1), width * 0.5, height * 0.45);
  // The painter has to let go of the image before it is saved, so that all drawing has reached its
  // pixels.
  p.end();
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPG", 85);
  return bytes;
}

namespace {

// The window has no parent and is not shown here; both its showing and its deletion are left to
// the caller.
CPreView *preview_with(const preview_handover &h) {
  auto *dlg = new CPreView();
  dlg->show_preview(h);
  return dlg;
}

} // namespace

QWidget *make_preview_jpeg_shot() {
  preview_handover h;
  h.name = QStringLiteral("IMG_0412.jpg");
  h.category = 1;
  // Twice the largest picture size in each direction, so show_picture() has to scale it down, by
  // half at least.
  h.data = sample_jpeg(1072, 600);
  h.size = h.data.size();
  h.has_data = true;
  return preview_with(h);
}

QWidget *make_preview_text_shot() {
  preview_handover h;
  h.name = QStringLiteral("会议记录.txt");
  h.category = 2;
  h.data = QStringLiteral("2026年12月3日 项目例会\n\n1. 数据恢复模块已完成删除文件与格式化分区两种模式的测试。\n"
                          "2. 深度扫描在 32 GB 的存储卡上用时约 18 分钟。\n3. 下周安排导出窗口与预览窗口的验收。\n\n"
                          "Attendees: Lin, Zhou, Wang\n")
               .toUtf8();
  h.size = h.data.size();
  h.has_data = true;
  return preview_with(h);
}

// Category 3 is neither picture nor text, so despite the function's name this shows the
// unsupported-type notice. The size of 3145745 bytes appears in the title as 3072 KB.
QWidget *make_preview_none_shot() {
  preview_handover h;
  h.name = QStringLiteral("备份.zip");
  h.category = 3;
  h.size = 3 * 1024 * 1024 + 17;
  return preview_with(h);
}
