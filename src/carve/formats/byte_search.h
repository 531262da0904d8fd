// Searching a handler's buffer for a byte string (a name, a keyword, a marker line).
#pragma once

#include <cstdint>
#include <cstring>

// Offset of the first occurrence of needle (m bytes) in hay[0, n), or -1.
inline long find_bytes(const uint8_t *hay, size_t n, const char *needle, size_t m) {
  if (m == 0 || m > n)
    return -1;
  const uint8_t *p = hay;
  const uint8_t *last = hay + (n - m);
  while (p <= last) {
    p = static_cast<const uint8_t *>(std::memchr(p, (uint8_t)needle[0], (size_t)(last - p) + 1));
    if (p == nullptr)
      return -1;
    if (std::memcmp(p, needle, m) == 0)
      return p - hay;
    p++;
  }
  return -1;
}

// Whether the text (without its terminating zero) occurs in hay[0, n).
inline bool contains(const uint8_t *hay, size_t n, const char *text) {
  return find_bytes(hay, n, text, std::strlen(text)) >= 0;
}

// Number of zero bytes in p[0, n). A structured header (small numbers in wide fields, reserved and
// padding bytes) holds many; random or compressed data holds about one in 256.
inline unsigned count_zero_bytes(const uint8_t *p, size_t n) {
  unsigned zeros = 0;
  for (size_t i = 0; i < n; i++)
    zeros += p[i] == 0;
  return zeros;
}
