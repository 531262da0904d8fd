// The installation settings the program starts with: the edition and channel codes of "config.ini"
// (40-byte record), whether this is the removable-media edition, and the product title.
#pragma once

#include <string>

#include "report/usage_settings.h"

constexpr const char *REMOVABLE_EDITION_CODE = "110";
constexpr const char *TITLE_STANDARD = "沃岚数据恢复软件";
constexpr const char *TITLE_REMOVABLE = "沃岚U盘数据恢复软件";

struct app_settings {
  install_settings codes;
  bool removable_edition = false;
  std::string title_text = TITLE_STANDARD;
  std::string directory;       // folder whose config.ini was used ("" when none could be read)
};

// Edition flag and title of a set of codes.
app_settings settings_from_codes(const install_settings &codes);
// Reads "config.ini" from dir, creating it with the defaults when it cannot be opened.
app_settings load_app_settings_from(const std::string &dir);
// The program's start-up: "config.ini" of the current directory when there is one, otherwise the
// one beside the running program (created there with the defaults when missing).
app_settings load_app_settings();
// Folder of the running program ("" when unknown).
std::string program_directory();
