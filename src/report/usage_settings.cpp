/*
 * Reads the two kinds of settings: the binary installation record with its two codes, and
 * "key=value" text. install_settings_load goes through read and parse to take_code, with defaults
 * filled in first so that a failure still leaves usable codes. usage_server_setting takes the
 * address from the environment or from the text file, then lets it through only if
 * usage_server_valid accepts it. Callers get plain values back, and no state is kept between
 * calls.
 */
#include "report/usage_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "disk/engine_log.h"
#include "report/os_calls.h"

void install_settings_defaults(install_settings *s) {
  std::memset(s, 0, sizeof(*s));
  // The default codes may have at most 4 characters, since each array holds 5 with the terminator.
  std::strcpy(s->edition, INSTALL_DEFAULT_EDITION);
  std::strcpy(s->channel, INSTALL_DEFAULT_CHANNEL);
}

// One code of the record: the text before the first zero of its 4 bytes (all 4 when there is none).
// Anything but printable ASCII keeps the default, so the code can go into a report as it stands.
static void take_code(const unsigned char *field, char out[5]) {
  // Built aside and copied only when complete, so a bad last byte cannot leave a half-changed
  // code. Bytes 31 31 30 00 give "110"; a leading zero byte gives an empty code, not the default.
  char code[5] = {0};
  for (int i = 0; i < 4 && field[i] != 0; i++) {
    if (field[i] < 0x20 || field[i] > 0x7E)
      return;
    code[i] = (char)field[i];
  }
  std::memcpy(out, code, sizeof(code));
}

int install_settings_parse(const unsigned char *buf, size_t size, install_settings *s) {
  if (buf == nullptr || size < INSTALL_RECORD_SIZE)
    return -1;
  // The codes are judged separately: one may keep its default while the other is taken.
  take_code(buf, s->edition);
  take_code(buf + 4, s->channel);
  return 0;
}

int install_settings_read(const char *path, install_settings *s) {
  install_settings_defaults(s);
  FILE *f = os_fopen(path, "rb");
  if (f == nullptr)
    return 1;
  unsigned char record[INSTALL_RECORD_SIZE];
  const size_t got = std::fread(record, 1, sizeof(record), f);
  std::fclose(f);
  // A short file reaches the parser with its real size and is refused there, leaving the defaults
  // set above.
  return install_settings_parse(record, got, s);
}

int install_settings_create(const char *path) {
  unsigned char record[INSTALL_RECORD_SIZE] = {0};
  // Copied without terminators: the record is all zeros beforehand, so a zero already follows each
  // code.
  std::memcpy(record, INSTALL_DEFAULT_EDITION, std::strlen(INSTALL_DEFAULT_EDITION));
  std::memcpy(record + 4, INSTALL_DEFAULT_CHANNEL, std::strlen(INSTALL_DEFAULT_CHANNEL));
  FILE *f = os_fopen(path, "wb");
  if (f == nullptr)
    return -1;
  const size_t put = std::fwrite(record, 1, sizeof(record), f);
  // fclose writes out what is still buffered, so a full disk may show only here; both results have
  // to be good.
  const int closed = std::fclose(f);
  return (put == sizeof(record) && closed == 0) ? 0 : -1;
}

int install_settings_load(const char *path, install_settings *s) {
  int r = install_settings_read(path, s);
  // Only a file that could not be opened is created. A short one returns -1 and is left as it is,
  // because creating would truncate it.
  if (r == 1 && install_settings_create(path) == 0)
    r = install_settings_read(path, s);
  return r;
}

std::string settings_path(const char *dir, const char *name) {
  if (dir == nullptr || dir[0] == 0)
    return name;
  std::string path = dir;
  // "conf" and "conf/" both lead to "conf/kovrinta.ini".
  if (path.back() != '/')
    path += '/';
  return path + name;
}

static std::string trim(const std::string &text) {
  const char *blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  // Blank text has to leave here, as npos cannot serve as a start for substr.
  if (first == std::string::npos)
    return {};
  const size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::string settings_value_from_text(const std::string &text, const char *key) {
  std::string value;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = trim(text.substr(pos, end - pos));
    // Steps over the line feed. After a last line without one, pos ends up beyond the size and the
    // loop stops.
    pos = end + 1;
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[')
      continue;
    // The split is at the first "=", so a value may itself contain that character.
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    // The scan goes on after a match, so a later "key=" with nothing behind it empties the value
    // again.
    if (trim(line.substr(0, eq)) == key)
      value = trim(line.substr(eq + 1));
  }
  return value;
}

std::string usage_server_from_text(const std::string &text) { return settings_value_from_text(text, USAGE_SERVER_KEY); }

bool usage_server_valid(const std::string &address) {
  static const char prefix[] = "http://";
  if (address.compare(0, sizeof(prefix) - 1, prefix) != 0)
    return false;
  const size_t host = sizeof(prefix) - 1;
  if (address.size() <= host || address[host] == '/' || address[host] == ':')
    return false;
  // Blanks, control characters and bytes outside ASCII are refused anywhere in the address;
  // unsigned char makes bytes from 0x80 up compare as large values.
  for (unsigned char c : address)
    if (c <= 0x20 || c >= 0x7F)
      return false;
  return true;
}

std::string read_small_text(const char *path) {
  std::string text;
  FILE *f = os_fopen(path, "rb");
  if (f == nullptr)
    return text;
  // 65536 is 16 times 4096, so full reads stop exactly at the limit.
  char buf[4096];
  size_t n;
  // A settings file is a few lines; anything past 64 KiB is not read.
  while (text.size() < 65536 && (n = std::fread(buf, 1, sizeof(buf), f)) > 0)
    text.append(buf, n);
  std::fclose(f);
  return text;
}

std::string install_settings_text(const char *path) {
  const std::string all = read_small_text(path);
  // The limit of read_small_text includes the record, leaving at most 65496 bytes of text
  // settings.
  return all.size() > INSTALL_RECORD_SIZE ? all.substr(INSTALL_RECORD_SIZE) : std::string();
}

std::string usage_server_setting(const char *settings_file) {
  std::string address;
  const char *from_env = std::getenv(USAGE_SERVER_ENV);
  // A variable that is set decides alone: if its value is empty or not valid, the file is not
  // consulted.
  if (from_env != nullptr)
    address = trim(from_env);
  else if (settings_file != nullptr)
    address = usage_server_from_text(read_small_text(settings_file));
  // An empty address is a normal way to turn reporting off, so it brings no warning.
  if (!address.empty() && !usage_server_valid(address)) {
    log_msg(LOG_WARNING, "usage server address \"%s\" ignored: it must begin with http://\n", address.c_str());
    address.clear();
  }
  return address;
}
