#include "ui/export/export_dlgs.h"

void start_recover(QWidget *, scan_page &) {}
