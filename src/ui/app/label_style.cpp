// Label styles of the windows.
#include "ui/app/label_style.h"

#include <QLabel>
#include <QPalette>

// Converts between the plain label_style record and the font, palette and fill flag of a Qt label.
// Applying and reading back use the same three places, so a change to one direction needs the
// matching change in the other.
QFont window_font(int points, int spacing) {
  QFont f(QStringLiteral("微软雅黑"));
  f.setPointSize(points);
  if (spacing != 0)
    f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  return f;
}

void apply_label_style(QLabel *label, const label_style &style) {
  if (label == nullptr)
    return;
  label->setFont(window_font(style.points, style.spacing));
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, qcolor(style.text));
  // White is set even for transparent labels, where it stays unseen without the fill. That is why
  // label_style_of tests the fill flag as well as the colour.
  pal.setColor(QPalette::Window, Qt::white);
  label->setPalette(pal);
  label->setAutoFillBackground(style.opaque_white);
}

label_style label_style_of(const QLabel *label) {
  label_style s;
  const QFont f = label->font();
  s.points = f.pointSize();
  s.spacing = (int)f.letterSpacing();
  const QColor c = label->palette().color(QPalette::WindowText);
  s.text = RGB(c.red(), c.green(), c.blue());
  s.opaque_white = label->autoFillBackground() && label->palette().color(QPalette::Window) == QColor(Qt::white);
  return s;
}
