// POSIX side of the control layer's system calls.
#include "control/platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

// Answers file-system and process questions through direct POSIX calls. Each function stands
// alone: nothing is kept between calls and no order is needed, though probe_readable wants a size
// that path_status can supply. The int results are 0 or an errno value, except that
// rename_no_replace and file_set_times return -1 and leave the reason in errno. Where the system
// offers more, such as a block device's size or a rename that refuses a taken name, that is tried
// first.
std::vector<std::string> folder_entries(const std::string &dir) {
  std::vector<std::string> out;
  if (DIR *d = ::opendir(dir.c_str())) {
    while (struct dirent *e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..")
        out.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// lstat also sees a dangling link, so rename_no_replace treats such a name as taken when it has to
// look first.
bool path_exists(const std::string &p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

bool is_folder(const std::string &p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int path_status(const std::string &path, path_info *out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return errno != 0 ? errno : EIO;
  *out = path_info();
  out->size = S_ISREG(st.st_mode) ? (uint64_t)st.st_size : 0;
  out->kind = S_ISREG(st.st_mode)    ? path_kind::file
              : S_ISDIR(st.st_mode)  ? path_kind::folder
              : S_ISBLK(st.st_mode)  ? path_kind::block_device
              : S_ISCHR(st.st_mode)  ? path_kind::char_device
              : S_ISFIFO(st.st_mode) ? path_kind::pipe
              : S_ISSOCK(st.st_mode) ? path_kind::socket
                                     : path_kind::other;
  return 0;
}

int probe_readable(const std::string &path, bool block_device, uint64_t *size, int *read_error) {
  *read_error = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno != 0 ? errno : EIO;
#ifdef BLKGETSIZE64
  // st_size does not give a block device's capacity, so the driver is asked; a failed ioctl leaves
  // 0, which skips the read below.
  if (block_device && ::ioctl(fd, BLKGETSIZE64, size) != 0)
    *size = 0;
#else
  (void)block_device;
#endif
  char byte;
  // A read at the end of the file returns 0 without setting errno, so a stale value is cleared
  // first and that case becomes EIO.
  errno = 0;
  if (*size != 0 && ::pread(fd, &byte, 1, 0) != 1)
    *read_error = errno != 0 ? errno : EIO;
  ::close(fd);
  return 0;
}

int make_folder(const std::string &dir) { return ::mkdir(dir.c_str(), 0755) == 0 ? 0 : errno; }

int remove_folder(const std::string &dir) { return ::rmdir(dir.c_str()) == 0 ? 0 : errno; }

int folder_writable(const std::string &dir) { return ::access(dir.c_str(), W_OK | X_OK) == 0 ? 0 : errno; }

int remove_file(const std::string &path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int rename_no_replace(const std::string &from, const std::string &to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  // EINVAL and ENOSYS mean the flag is not supported here and lead to the check below; any other
  // error, EEXIST included, is final.
  if (errno != EINVAL && errno != ENOSYS)
    return -1;
#endif
  // The file system cannot refuse a replacement itself: look first.
  if (path_exists(to)) {
    errno = EEXIST;
    return -1;
  }
  return std::rename(from.c_str(), to.c_str());
}

int file_set_times(const std::string &path, int64_t mtime, int64_t atime) {
  // utimensat takes the access time first, the reverse of this function's parameters.
  struct timespec ts[2];
  ts[0].tv_sec = (time_t)atime;
  ts[0].tv_nsec = 0;
  ts[1].tv_sec = (time_t)mtime;
  ts[1].tv_nsec = 0;
  return ::utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0 ? 0 : -1;
}

long process_id() { return (long)::getpid(); }

std::string program_directory() {
#ifdef __linux__
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n > 0) {
    const std::string p(buf, (size_t)n);
    const size_t slash = p.rfind('/');
    // /usr/bin/tool gives /usr/bin, and /tool gives / instead of an empty string.
    if (slash != std::string::npos)
      return slash == 0 ? "/" : p.substr(0, slash);
  }
#endif
  return {};
}

bool stderr_is_terminal() { return ::isatty(2) != 0; }

std::vector<std::string> program_arguments(int argc, char **argv) { return std::vector<std::string>(argv, argv + argc); }

void console_use_utf8() {}
