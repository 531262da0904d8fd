// Installation and usage-report settings.
//
// "config.ini" holds the installation record of 40 bytes: the edition code (bytes 0-3) and the channel
// code (bytes 4-7), each a text with a terminating zero. Text settings may follow the record, one
// "key=value" a line (the code page of FAT 8.3 names, "oem_codepage=936"). The usage server address lives in the text
// settings file "kovrinta.ini" beside it (a line "usage_server=http://host[:port]/path/"); the
// environment variable KOVRINTA_USAGE_SERVER, when set, overrides the file. Without an address the
// program sends no usage reports.
#pragma once

#include <cstddef>
#include <string>

constexpr size_t INSTALL_RECORD_SIZE = 40;
constexpr const char *INSTALL_SETTINGS_FILE = "config.ini";
constexpr const char *INSTALL_DEFAULT_EDITION = "100";
constexpr const char *INSTALL_DEFAULT_CHANNEL = "001";

constexpr const char *USAGE_SETTINGS_FILE = "kovrinta.ini";
constexpr const char *USAGE_SERVER_KEY = "usage_server";
constexpr const char *USAGE_SERVER_ENV = "KOVRINTA_USAGE_SERVER";

struct install_settings {
  char edition[5]; // "100" standard edition, "110" removable-media edition
  char channel[5]; // channel code of the installation
};

void install_settings_defaults(install_settings *s);
// Takes the codes from a record of size bytes. 0 when taken; -1 when the record is shorter than 40
// bytes (the defaults stay). A code that is not printable ASCII keeps its default.
int install_settings_parse(const unsigned char *buf, size_t size, install_settings *s);
// Reads the record at path into s (defaults first). 0 read, 1 the file cannot be opened, -1 the
// record cannot be read.
int install_settings_read(const char *path, install_settings *s);
// Writes a record with the default codes and zeros. 0 or -1.
int install_settings_create(const char *path);
// Start-up sequence: read; when the file cannot be opened, create it with the defaults and read it
// again. Returns what the last read returned (the defaults are in force unless it is 0).
int install_settings_load(const char *path, install_settings *s);

// Path of a settings file in dir (nullptr or "" = the current directory).
std::string settings_path(const char *dir, const char *name);

// The whole text of a small settings file (at most its first 64 KiB); "" when it cannot be read.
std::string read_small_text(const char *path);

// The text settings that follow the installation record in the file at path ("" when there are
// none, or the file cannot be read). At most 64 KiB are read.
std::string install_settings_text(const char *path);

// Value of key in the text of a settings file; "" when absent. Lines are "key=value" with blanks
// around either ignored; lines starting with '#' or ';' and "[section]" lines are skipped; the last
// assignment wins.
std::string settings_value_from_text(const std::string &text, const char *key);
// Value of the key "usage_server" in the text of a settings file; "" when absent.
std::string usage_server_from_text(const std::string &text);
// True when the address can be used: it begins with "http://" and has a host.
bool usage_server_valid(const std::string &address);
// The usage server address in force: the environment variable KOVRINTA_USAGE_SERVER when it is set
// (an empty value turns reporting off), else the key in the settings file at path. An address that
// is not valid is dropped with a warning in the engine log. "" = reporting off.
std::string usage_server_setting(const char *settings_file);
