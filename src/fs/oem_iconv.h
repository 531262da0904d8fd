// Code page conversion for the 8.3 names: iconv on POSIX systems. Windows has no iconv; there the
// same three calls go through the system's own code page tables (one character per call is all
// fat_name.cpp asks of them).
#pragma once

#ifndef _WIN32
#include <iconv.h>
#else
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <windows.h>

struct oem_codepage_converter {
  UINT codepage;
};
using iconv_t = oem_codepage_converter *;

// from: "CP" and the code page number; to must be "UTF-8".
inline iconv_t iconv_open(const char *to, const char *from) {
  if (std::strcmp(to, "UTF-8") != 0 || std::strncmp(from, "CP", 2) != 0) {
    errno = EINVAL;
    return (iconv_t)-1;
  }
  const UINT cp = (UINT)std::strtoul(from + 2, nullptr, 10);
  if (cp == 0 || !IsValidCodePage(cp)) {
    errno = EINVAL;
    return (iconv_t)-1;
  }
  return new oem_codepage_converter{cp};
}

inline int iconv_close(iconv_t cd) {
  delete cd;
  return 0;
}

// Converts all of *in_left bytes at once, or none of them (EILSEQ when they are no whole
// characters of the code page, E2BIG when the output does not fit).
inline size_t iconv(iconv_t cd, char **in, size_t *in_left, char **out, size_t *out_left) {
  if (in == nullptr || *in == nullptr || *in_left == 0)
    return 0;
  wchar_t wide[8];
  const int n = MultiByteToWideChar(cd->codepage, MB_ERR_INVALID_CHARS, *in, (int)*in_left, wide, 8);
  if (n <= 0) {
    errno = EILSEQ;
    return (size_t)-1;
  }
  const int m = WideCharToMultiByte(CP_UTF8, 0, wide, n, *out, (int)*out_left, nullptr, nullptr);
  if (m <= 0) {
    errno = E2BIG;
    return (size_t)-1;
  }
  *in += *in_left;
  *in_left = 0;
  *out += m;
  *out_left -= (size_t)m;
  return 0;
}
#endif
