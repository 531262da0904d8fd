#include "ui/ext/ext_dlg.h"

bool choose_file_types(QWidget *, std::map<std::string, int> &, int &) { return false; }
