// Explicit little- and big-endian readers for on-disk structures. Callers check the buffer length
// before reading; byte order is always visible at the call.
#pragma once

#include <cstddef>
#include <cstdint>

// Assembles and splits integers one byte at a time, so the result depends neither on the host's
// byte order nor on the alignment of the buffer. Offsets count bytes, whatever the width of the
// value. The 64-bit functions are built from two 32-bit calls, and nothing here checks the
// buffer's length.
inline uint16_t read_le16(const void *buf, size_t off) {
  const uint8_t *p = static_cast<const uint8_t *>(buf) + off;
  return (uint16_t)(p[0] | (p[1] << 8));
}
inline uint32_t read_le32(const void *buf, size_t off) {
  const uint8_t *p = static_cast<const uint8_t *>(buf) + off;
  // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline uint64_t read_le64(const void *buf, size_t off) {
  return (uint64_t)read_le32(buf, off) | ((uint64_t)read_le32(buf, off + 4) << 32);
}
inline uint16_t read_be16(const void *buf, size_t off) {
  const uint8_t *p = static_cast<const uint8_t *>(buf) + off;
  return (uint16_t)((p[0] << 8) | p[1]);
}
inline uint32_t read_be32(const void *buf, size_t off) {
  const uint8_t *p = static_cast<const uint8_t *>(buf) + off;
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}
inline uint64_t read_be64(const void *buf, size_t off) {
  // Big-endian puts the high half first, so the word at off is the one shifted up.
  return ((uint64_t)read_be32(buf, off) << 32) | (uint64_t)read_be32(buf, off + 4);
}
inline void write_le16(void *buf, size_t off, uint16_t v) {
  uint8_t *p = static_cast<uint8_t *>(buf) + off;
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
inline void write_le32(void *buf, size_t off, uint32_t v) {
  uint8_t *p = static_cast<uint8_t *>(buf) + off;
  for (int i = 0; i < 4; i++)
    p[i] = (uint8_t)(v >> (8 * i));
}
inline void write_le64(void *buf, size_t off, uint64_t v) {
  write_le32(buf, off, (uint32_t)v);
  write_le32(buf, off + 4, (uint32_t)(v >> 32));
}
inline void write_be16(void *buf, size_t off, uint16_t v) {
  uint8_t *p = static_cast<uint8_t *>(buf) + off;
  p[0] = (uint8_t)(v >> 8);
  p[1] = (uint8_t)v;
}
inline void write_be32(void *buf, size_t off, uint32_t v) {
  uint8_t *p = static_cast<uint8_t *>(buf) + off;
  // The shifts run 24, 16, 8, 0: 0x12345678 is stored as 12 34 56 78.
  for (int i = 0; i < 4; i++)
    p[i] = (uint8_t)(v >> (24 - 8 * i));
}
