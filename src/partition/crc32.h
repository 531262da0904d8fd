// CRC-32 as GPT headers and entry arrays use it: reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF, final complement.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 of len bytes.
uint32_t crc32_gpt(const void *buf, size_t len);
// Continues a running CRC: start with crc = 0 and feed the pieces in order; crc32_gpt(b, n) equals
// crc32_update(0, b, n).
uint32_t crc32_update(uint32_t crc, const void *buf, size_t len);
