// The few C library calls that differ between POSIX systems and Windows, for every folder from the
// report layer up. Paths are UTF-8 text throughout the program; on Windows they become wide names
// before any file is opened, so names outside the ANSI code page still work.
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

// t as local time (local_time) or UTC (utc_time) in *out: true, or false when t cannot be shown.
inline bool local_time(time_t t, std::tm *out) {
#ifdef _WIN32
  return localtime_s(out, &t) == 0;
#else
  return localtime_r(&t, out) != nullptr;
#endif
}

inline bool utc_time(time_t t, std::tm *out) {
#ifdef _WIN32
  return gmtime_s(out, &t) == 0;
#else
  return gmtime_r(&t, out) != nullptr;
#endif
}

// A UTF-8 path as the system's path (wide on Windows), and back.
inline std::filesystem::path os_path(const std::string &utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8_of(const std::filesystem::path &p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

// std::fopen of a UTF-8 path.
inline std::FILE *os_fopen(const std::string &utf8, const char *mode) {
#ifdef _WIN32
  std::wstring wide_mode;
  for (const char *m = mode; *m != 0; m++)
    wide_mode += (wchar_t)(unsigned char)*m;
  return _wfopen(os_path(utf8).c_str(), wide_mode.c_str());
#else
  return std::fopen(utf8.c_str(), mode);
#endif
}

// printf-style argument checks where the compiler has them.
#if defined(__GNUC__) || defined(__clang__)
#define PRINTF_LIKE(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define PRINTF_LIKE(fmt, first)
#endif
