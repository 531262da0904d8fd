// Dragging a caption-less window by its client area: a left-button press anywhere the controls do
// not take moves the window with the mouse (a child window moves inside its parent).
#pragma once

#include <QFont>

class QWidget;

// The skin's default face at the size of the small windows' texts (9 points).
QFont small_window_font();

// Installs the drag on w (the filter is a child of w and goes with it).
void enable_client_drag(QWidget *w);
