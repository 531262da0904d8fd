// The client-area drag of the caption-less windows.
#include "ui/export/window_drag.h"

#include "ui/skin/render_manager.h"

#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QWidget>

namespace {

// Moves a widget with the mouse by filtering its events: a left press records the mouse and widget
// positions, moves apply the difference, and a release ends the drag. The filter is created as a
// child of the widget, so it cannot outlive the pointer it keeps.
class client_drag : public QObject {
public:
  explicit client_drag(QWidget *w) : QObject(w), w_(w) {}

protected:
  bool eventFilter(QObject *o, QEvent *e) override {
    if (o != w_)
      return false;
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
      auto *m = static_cast<QMouseEvent *>(e);
      if (m->button() != Qt::LeftButton)
        return false;
      dragging_ = true;
      // Global coordinates are needed because local ones shift as the widget itself moves.
      press_ = m->globalPosition().toPoint();
      start_ = w_->pos();
      return true;
    }
    case QEvent::MouseMove: {
      auto *m = static_cast<QMouseEvent *>(e);
      // Checking the held buttons as well keeps a missed release from leaving the widget stuck to
      // the mouse.
      if (!dragging_ || !(m->buttons() & Qt::LeftButton))
        return false;
      // With the widget at (100, 100) and a press at (250, 180), a mouse at (270, 175) moves it to
      // (120, 95).
      w_->move(start_ + (m->globalPosition().toPoint() - press_));
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton)
        dragging_ = false;
      return false;
    default:
      return false;
    }
  }

private:
  QWidget *w_;
  bool dragging_ = false;
  QPoint press_, start_;
};

} // namespace

void enable_client_drag(QWidget *w) { w->installEventFilter(new client_drag(w)); }

QFont small_window_font() {
  // The size is changed on a copy, so the skin's default font keeps its own.
  QFont f = CRenderManager::GetInstance()->DefaultFont();
  f.setPointSize(9);
  return f;
}
