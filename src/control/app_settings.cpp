// Installation settings at start-up.
#include "control/app_settings.h"

#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

std::string program_directory() {
#ifdef __linux__
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n > 0) {
    const std::string p(buf, (size_t)n);
    const size_t slash = p.rfind('/');
    if (slash != std::string::npos)
      return slash == 0 ? "/" : p.substr(0, slash);
  }
#endif
  return {};
}

app_settings settings_from_codes(const install_settings &codes) {
  app_settings s;
  s.codes = codes;
  s.removable_edition = std::strcmp(codes.edition, REMOVABLE_EDITION_CODE) == 0;
  s.title_text = s.removable_edition ? TITLE_REMOVABLE : TITLE_STANDARD;
  return s;
}

app_settings load_app_settings_from(const std::string &dir) {
  install_settings codes;
  const std::string path = settings_path(dir.c_str(), INSTALL_SETTINGS_FILE);
  const int rc = install_settings_load(path.c_str(), &codes);
  app_settings s = settings_from_codes(codes);
  if (rc == 0)
    s.directory = dir;
  return s;
}

app_settings load_app_settings() {
  struct stat st;
  if (::stat(INSTALL_SETTINGS_FILE, &st) == 0)
    return load_app_settings_from("");
  const std::string dir = program_directory();
  return load_app_settings_from(dir);
}
