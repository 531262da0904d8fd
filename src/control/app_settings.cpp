// Installation settings at start-up.
#include "control/app_settings.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control/platform.h"
#include "disk/engine_log.h"
#include "fs/fat.h"

// Builds one app_settings from the installation's two settings files. load_app_settings picks the
// folder and load_app_settings_from reads both files there; settings_from_codes first derives the
// edition and title, and the code page and links are then added to its result. No error is
// returned to the caller: a missing value becomes a default or an empty string.
app_settings settings_from_codes(const install_settings &codes) {
  app_settings s;
  s.codes = codes;
  s.removable_edition = std::strcmp(codes.edition, REMOVABLE_EDITION_CODE) == 0;
  s.title_text = s.removable_edition ? TITLE_REMOVABLE : TITLE_STANDARD;
  return s;
}

int oem_codepage_from_text(const std::string &text) {
  const std::string value = settings_value_from_text(text, OEM_CODEPAGE_KEY);
  if (value.empty())
    return OEM_CODEPAGE_DEFAULT;
  char *end = nullptr;
  const long codepage = std::strtol(value.c_str(), &end, 10);
  // The whole value must be a number: 437 passes, while 437x is refused because end stops at the
  // x. The range test precedes the cast, so the cast cannot change the number.
  if (end == value.c_str() || *end != 0 || codepage <= 0 || codepage > 65535 || !oem_codepage_supported((int)codepage)) {
    log_msg(LOG_WARNING, "config.ini: oem_codepage=%s is not one of 936, 437, 850; 8.3 names are read in %d.\n",
            value.c_str(), OEM_CODEPAGE_DEFAULT);
    return OEM_CODEPAGE_DEFAULT;
  }
  return (int)codepage;
}

app_settings load_app_settings_from(const std::string &dir) {
  install_settings codes;
  const std::string path = settings_path(dir.c_str(), INSTALL_SETTINGS_FILE);
  const int rc = install_settings_load(path.c_str(), &codes);
  app_settings s = settings_from_codes(codes);
  // When the load fails, directory stays empty and the code page keeps its default.
  if (rc == 0) {
    s.directory = dir;
    s.oem_codepage = oem_codepage_from_text(install_settings_text(path.c_str()));
  }
  const std::string links = read_small_text(settings_path(dir.c_str(), USAGE_SETTINGS_FILE).c_str());
  s.tutorial_url = settings_value_from_text(links, TUTORIAL_URL_KEY);
  s.support_url = settings_value_from_text(links, SUPPORT_URL_KEY);
  return s;
}

app_settings load_app_settings() {
  if (path_exists(INSTALL_SETTINGS_FILE))
    return load_app_settings_from("");
  const std::string dir = program_directory();
  return load_app_settings_from(dir);
}
