// The text styles of the windows' labels: face, size, colour, character spacing and background.
#pragma once

#include "ui/skin/render_manager.h"

class QLabel;
class QWidget;

// What a window gives a label when it paints it.
struct label_style {
  int points = 12;
  COLORREF text = RGB(0, 0, 0);
  bool opaque_white = false; // a white background (and brush); otherwise transparent
  int spacing = 2;           // pixels added after each character
};

// The windows' font face ("微软雅黑") at a size, with the character spacing.
QFont window_font(int points, int spacing = 0);
// Applies a style to a label (null is left alone).
void apply_label_style(QLabel *label, const label_style &style);
// Reads the style back from a label (tests).
label_style label_style_of(const QLabel *label);
