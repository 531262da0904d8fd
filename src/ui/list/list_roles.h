// What the check-box list reads from the rows of its model, beside the column texts.
#pragma once

#include <Qt>
#include <QColor>

#include "control/message_port.h"

// Messages the list and its header answer (ids of the window message table).
constexpr unsigned WM_HEADER_RESET = WM_USER_BASE + 45;   // header: select-all state back to 0
constexpr unsigned WM_LIST_REPAINT = WM_USER_BASE + 47;   // list: repaint everything
constexpr unsigned WM_LIST_CHECK_ALL = WM_USER_BASE + 66; // list: wparam 1 checks, 0 unchecks every row

// Check state of a row: 0 unchecked, 1 checked, -1 no check box (drawn inactive, never toggled).
constexpr int ROW_UNCHECKED = 0;
constexpr int ROW_CHECKED = 1;
constexpr int ROW_NO_CHECK = -1;

enum list_role : int {
  // int: the row's check state (on column 0; writable).
  check_role = Qt::UserRole + 1,
  // int: index of the row's icon in the control's image list (-1 none). A model may give a QIcon
  // in Qt::DecorationRole of column 0 instead.
  icon_index_role,
  // The owner's identity of the row (what the row stands for), never derived from its texts.
  identity_role,
};

// An opaque colour from its red, green and blue parts.
inline QColor list_rgb(int r, int g, int b) { return QColor(r, g, b); }
