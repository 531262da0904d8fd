// The installation settings the program starts with: the edition and channel codes of "config.ini"
// (40-byte record), whether this is the removable-media edition, and the product title.
#pragma once

#include <string>

#include "fs/dir.h"
#include "report/usage_settings.h"

constexpr const char *REMOVABLE_EDITION_CODE = "110";
constexpr const char *TITLE_STANDARD = "沃岚数据恢复软件";
constexpr const char *TITLE_REMOVABLE = "沃岚U盘数据恢复软件";

// The text setting of config.ini that chooses the code page of FAT 8.3 names.
constexpr const char *OEM_CODEPAGE_KEY = "oem_codepage";
// Keys of kovrinta.ini (beside config.ini): the tutorial page and the support chat link that the
// main window's two buttons open. Empty when not set.
constexpr const char *TUTORIAL_URL_KEY = "tutorial_url";
constexpr const char *SUPPORT_URL_KEY = "support_url";

struct app_settings {
  install_settings codes;
  int oem_codepage = OEM_CODEPAGE_DEFAULT; // FAT 8.3 names: 936 (GBK), 437 or 850
  bool removable_edition = false;
  std::string title_text = TITLE_STANDARD;
  std::string tutorial_url;    // from kovrinta.ini ("" = not set)
  std::string support_url;
  std::string directory;       // folder whose config.ini was used ("" when none could be read)
};

// Edition flag and title of a set of codes.
app_settings settings_from_codes(const install_settings &codes);
// The code page a settings text asks for with "oem_codepage=N": N when it is 936, 437 or 850;
// OEM_CODEPAGE_DEFAULT when the key is absent, and also (with a warning in the engine log) when N is
// anything else.
int oem_codepage_from_text(const std::string &text);
// Reads "config.ini" from dir, creating it with the defaults when it cannot be opened, and the
// tutorial and support addresses of "kovrinta.ini" in dir.
app_settings load_app_settings_from(const std::string &dir);
// The program's start-up: "config.ini" of the current directory when there is one, otherwise the
// one beside the running program (created there with the defaults when missing).
app_settings load_app_settings();
// Folder of the running program ("" when unknown).
std::string program_directory();
