// The file-type filter window: the categories and extensions of FileType.xml as a tree with check
// boxes; the chosen extensions restrict what the scanning page shows and exports.
#pragma once

#include <map>
#include <string>

class QWidget;

// Shows the filter window modally. On OK: filter := the chosen extensions (extension -> category
// number), changed := 1 when the choice differs from all types; returns true. Cancel: false, both
// left as they were.
bool choose_file_types(QWidget *parent, std::map<std::string, int> &filter, int &changed);
