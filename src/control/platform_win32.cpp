// Windows side of the control layer's system calls: UTF-8 paths become wide names, Win32 errors
// become errno values.
#include "control/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <io.h>
#include <system_error>

#include <windows.h>
#include <shellapi.h>
#include <winioctl.h>

namespace {

// Folds Win32 codes into a few errno values, so callers can test for the same ones on both
// systems. Whatever is not listed, ERROR_SUCCESS included, becomes EIO, so a failure never turns
// into 0.
int errno_of(DWORD e) {
  switch (e) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_NAME:
  case ERROR_BAD_NETPATH:
    return ENOENT;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
  case ERROR_WRITE_PROTECT:
    return EACCES;
  case ERROR_ALREADY_EXISTS:
  case ERROR_FILE_EXISTS:
    return EEXIST;
  case ERROR_DIR_NOT_EMPTY:
    return ENOTEMPTY;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return ENOSPC;
  case ERROR_NOT_READY:
  case ERROR_NO_MEDIA_IN_DRIVE:
    return ENXIO;
  default:
    return EIO;
  }
}

// Call it straight after the failed call: a later Win32 call may replace the thread's last error.
int last_errno() { return errno_of(GetLastError()); }

std::wstring wide(const std::string &utf8) { return os_path(utf8).wstring(); }

// \\.\PhysicalDriveN, \\.\X: and the like: devices, not files.
bool is_device_name(const std::string &p) { return p.size() > 4 && p.compare(0, 4, "\\\\.\\") == 0; }

} // namespace

std::vector<std::string> folder_entries(const std::string &dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code forms keep an unreadable folder from throwing: the list stays empty, and an
  // error midway ends the loop with the names read so far. The iterator skips "." and ".." itself.
  for (std::filesystem::directory_iterator it(os_path(dir), ec), end; !ec && it != end; it.increment(ec))
    out.push_back(utf8_of(it->path().filename()));
  std::sort(out.begin(), out.end());
  return out;
}

bool path_exists(const std::string &p) { return GetFileAttributesW(wide(p).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool is_folder(const std::string &p) {
  const DWORD a = GetFileAttributesW(wide(p).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int path_status(const std::string &path, path_info *out) {
  *out = path_info();
  if (is_device_name(path)) {
    // Access 0 asks for neither reading nor writing, so the look-up can succeed where opening the
    // device for reading would be refused.
    HANDLE h = CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
      return last_errno();
    CloseHandle(h);
    out->kind = path_kind::block_device;
    return 0;
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data))
    return last_errno();
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    out->kind = path_kind::folder;
  } else {
    out->kind = path_kind::file;
    // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296. The cast must come
    // before the shift, because a 32-bit value cannot be shifted by 32.
    out->size = (uint64_t)data.nFileSizeHigh << 32 | data.nFileSizeLow;
  }
  return 0;
}

int probe_readable(const std::string &path, bool block_device, uint64_t *size, int *read_error) {
  *read_error = 0;
  // Sharing for writing is needed to open something that another program already holds open for
  // writing.
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return last_errno();
  DWORD got = 0;
  // The caller's size is replaced by the driver's answer. When the driver gives none, 0 skips the
  // read and *read_error stays 0.
  if (block_device) {
    GET_LENGTH_INFORMATION length;
    *size = DeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof(length), &got, nullptr)
                ? (uint64_t)length.Length.QuadPart
                : 0;
  }
  if (*size != 0) {
    // A device is read in whole sectors, from a buffer aligned to a page.
    void *buf = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    // 4096 is a multiple of both 512-byte and 4096-byte sectors; a plain file needs just its first
    // byte.
    const DWORD want = block_device ? 4096 : 1;
    if (buf == nullptr)
      *read_error = ENOMEM;
    else if (!ReadFile(h, buf, want, &got, nullptr) || got == 0)
      *read_error = got == 0 && GetLastError() == ERROR_SUCCESS ? EIO : last_errno();
    if (buf != nullptr)
      VirtualFree(buf, 0, MEM_RELEASE);
  }
  CloseHandle(h);
  return 0;
}

int make_folder(const std::string &dir) { return CreateDirectoryW(wide(dir).c_str(), nullptr) ? 0 : last_errno(); }

int remove_folder(const std::string &dir) { return RemoveDirectoryW(wide(dir).c_str()) ? 0 : last_errno(); }

int folder_writable(const std::string &dir) {
  if (!is_folder(dir))
    return ENOTDIR;
  // Folder rights on Windows are not in its attributes: a file made and dropped again tells.
  const std::string probe = dir + "\\.kovrinta-probe-" + std::to_string(process_id());
  // CREATE_NEW fails on a name already there, so no existing file is touched, and the
  // delete-on-close flag removes the probe with its handle.
  HANDLE h = CreateFileW(wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return last_errno();
  CloseHandle(h);
  return 0;
}

int remove_file(const std::string &path) { return DeleteFileW(wide(path).c_str()) ? 0 : last_errno(); }

int rename_no_replace(const std::string &from, const std::string &to) {
  // Without MOVEFILE_REPLACE_EXISTING the system itself refuses a taken name.
  if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_COPY_ALLOWED))
    return 0;
  // Win32 calls report through GetLastError, so errno is set here to keep the promise made to
  // callers; a taken name arrives as EEXIST.
  errno = last_errno();
  return -1;
}

int file_set_times(const std::string &path, int64_t mtime, int64_t atime) {
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS, so this flag lets folders get
  // their times too. FILE_WRITE_ATTRIBUTES is all that SetFileTime needs.
  HANDLE h = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return -1;
  // FILETIME counts 100 ns steps from 1601-01-01.
  auto filetime = [](int64_t t) {
    // 11644473600 seconds lie between 1601 and 1970: time 0 becomes 116444736000000000, and time 1
    // is 10000000 more.
    const uint64_t v = (uint64_t)(t + 11644473600LL) * 10000000ULL;
    FILETIME f;
    f.dwLowDateTime = (DWORD)v;
    f.dwHighDateTime = (DWORD)(v >> 32);
    return f;
  };
  const FILETIME m = filetime(mtime), a = filetime(atime);
  // The null pointer leaves the creation time as it is.
  const bool ok = SetFileTime(h, nullptr, &a, &m) != 0;
  CloseHandle(h);
  return ok ? 0 : -1;
}

long process_id() { return (long)GetCurrentProcessId(); }

std::string program_directory() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    // A path that does not fit is cut and the buffer's size returned, so only n below that size
    // proves it whole. The buffer starts at 260 characters and doubles to 520, 1040 and so on.
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), (DWORD)buf.size());
    if (n == 0)
      return {};
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  return utf8_of(std::filesystem::path(buf).parent_path());
}

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

std::vector<std::string> program_arguments(int argc, char **argv) {
  int n = 0;
  // argv comes in the ANSI code page, which cannot hold every character, so the wide command line
  // is split again; argv serves only when that fails.
  wchar_t **wargv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wargv == nullptr)
    return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < n; i++)
    out.push_back(utf8_of(std::filesystem::path(wargv[i])));
  // The pointers and their strings share one block, so a single LocalFree, after the copies are
  // made, releases them all.
  LocalFree(wargv);
  return out;
}

// A console has separate code pages for output and input, so both are set.
void console_use_utf8() {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}
