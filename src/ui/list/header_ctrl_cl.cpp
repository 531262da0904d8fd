/*
 * Paints the whole header itself: a gradient, an optional background pixmap over it, then a
 * separator and a title for each visible section. The setters store a value and request a repaint,
 * while the height factor also makes the layout ask for the size again. Titles are kept by logical
 * column, with the model's header text used where none is recorded.
 */
#include "ui/list/header_ctrl_cl.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {

const QColor SEPARATOR_COLOR(155, 155, 155);

} // namespace

CHeaderCtrlCl::CHeaderCtrlCl(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {
  // The title face with installed stand-ins for machines that lack it; height 13 pixels, normal weight.
  title_font_.setFamilies({QStringLiteral("新宋体"), QStringLiteral("NSimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                           QStringLiteral("Noto Sans CJK SC")});
  title_font_.setPixelSize(13);
  title_font_.setWeight(QFont::Normal);
  setSectionsClickable(true);
  setHighlightSections(false);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void CHeaderCtrlCl::add_title(int col, const QString &title) {
  // Clamped so the insertion is valid: column 9 with two titles recorded becomes 2. Titles at or
  // after the position move up by one.
  titles_.insert(std::clamp<qsizetype>(col, 0, titles_.size()), title);
  format_ += QLatin1Char('1');
  update();
}

void CHeaderCtrlCl::clear_titles() {
  titles_.clear();
  format_.clear();
  update();
}

void CHeaderCtrlCl::set_height_factor(double factor) {
  height_factor_ = factor;
  updateGeometry();
  // QTreeView listens to this signal to place its header and viewport again; updateGeometry alone
  // would not move them.
  emit geometriesChanged();
}

void CHeaderCtrlCl::set_gradient(const QColor &start, int step) {
  gradient_start_ = start;
  gradient_step_ = step;
  update();
}

QSize CHeaderCtrlCl::sizeHint() const {
  QSize s = QHeaderView::sizeHint();
  s.setHeight((int)(s.height() * height_factor_));
  return s;
}

void CHeaderCtrlCl::reset() {
  select_all_state_ = 0;
  QHeaderView::reset();
}

// Not passed to the base class, so a double click on a column edge does not fit the column to its
// contents.
void CHeaderCtrlCl::mouseDoubleClickEvent(QMouseEvent *event) { event->accept(); }

const QPixmap &CHeaderCtrlCl::background() const {
  if (background_.isNull()) {
    // One pixel wide, since the image does not vary across and is stretched when drawn. The two
    // fills cover all 32 lines, leaving no uninitialised pixels.
    QPixmap p(1, 32);
    QPainter painter(&p);
    QLinearGradient g(0, 0, 0, 31);
    g.setColorAt(0.0, QColor(255, 255, 255));
    g.setColorAt(0.55, QColor(246, 247, 249));
    g.setColorAt(1.0, QColor(232, 234, 238));
    painter.fillRect(0, 0, 1, 31, g);
    painter.fillRect(0, 31, 1, 1, QColor(213, 216, 222));
    painter.end();
    background_ = p;
  }
  return background_;
}

void CHeaderCtrlCl::paintEvent(QPaintEvent *) {
  QPainter painter(viewport());
  const int w = viewport()->width(), h = viewport()->height();
  int r = gradient_start_.red(), g = gradient_start_.green(), b = gradient_start_.blue();
  for (int y = 0; y < h; y++) {
    painter.fillRect(0, y, w, 1, QColor(r, g, b));
    // Stopping at 0 keeps the colour valid in a tall header: from 240 in steps of 3, blue reaches
    // 0 after 80 rows.
    r = std::max(0, r - gradient_step_);
    g = std::max(0, g - gradient_step_);
    b = std::max(0, b - gradient_step_);
  }
  // The pixmap is opaque, so the gradient is visible only with the bitmap off.
  if (use_bitmap_)
    painter.drawPixmap(QRect(0, 0, w, h), background());
  painter.setFont(title_font_);
  for (int i = 0; i < count(); i++) {
    // Sections are walked in visual order, but titles, positions and sizes are looked up by
    // logical index.
    const int logical = logicalIndex(i);
    if (isSectionHidden(logical))
      continue;
    const int left = sectionViewportPosition(logical);
    const int width = sectionSize(logical);
    painter.setPen(SEPARATOR_COLOR);
    painter.drawLine(left, 3, left, h - 4); // the line stops short of bottom - 3
    const QString title = logical < titles_.size()
                              ? titles_[logical]
                              : (model() != nullptr ? model()->headerData(logical, orientation()).toString() : QString());
    painter.setPen(text_color_);
    painter.drawText(QRect(left + 6, 2, std::max(0, width - 6), std::max(0, h - 2)),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title);
  }
}
