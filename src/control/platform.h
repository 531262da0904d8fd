// File-system and process calls of the control layer and the command line, one definition per
// system: platform_posix.cpp and platform_win32.cpp. Every path is UTF-8 text; the Windows side
// turns it into a wide name before it calls the system. Errors are errno values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/os_calls.h"

// The names in a folder, sorted, without "." and ".."; none when it cannot be read.
std::vector<std::string> folder_entries(const std::string &dir);

// True when something is at p (a link counts itself, not what it points to).
bool path_exists(const std::string &p);
bool is_folder(const std::string &p);

enum class path_kind { file, folder, block_device, char_device, pipe, socket, other };
struct path_info {
  path_kind kind = path_kind::other;
  uint64_t size = 0; // of a regular file
};
// What is at path: 0, or the errno of the failed look-up (ENOENT when nothing is there).
int path_status(const std::string &path, path_info *out);

// Opens path for reading and reads its first byte. *size: the size of a regular file on entry; a
// block device's own size is put there. Returns 0, or the errno of a failed open; *read_error gets
// 0 when the byte was read (or *size is 0), else the errno of the read.
int probe_readable(const std::string &path, bool block_device, uint64_t *size, int *read_error);

// Makes one folder / removes one empty folder: 0, or errno.
int make_folder(const std::string &dir);
int remove_folder(const std::string &dir);
// 0 when files can be made in dir, else errno.
int folder_writable(const std::string &dir);
// Removes a file: 0, or errno.
int remove_file(const std::string &path);

// Renames from to to unless to exists: 0, or -1 with errno (EEXIST when to is taken).
int rename_no_replace(const std::string &from, const std::string &to);
// Modification and access times in seconds since 1970: 0, or -1.
int file_set_times(const std::string &path, int64_t mtime, int64_t atime);

long process_id();
// The folder of the running program, "" when unknown.
std::string program_directory();
bool stderr_is_terminal();
// The program's arguments in UTF-8 (on Windows read from the wide command line; elsewhere argv).
std::vector<std::string> program_arguments(int argc, char **argv);
// Console output as UTF-8 text (the Windows console's code page); nothing elsewhere.
void console_use_utf8();
