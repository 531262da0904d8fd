// Where a candidate's bytes sit in the buffer a data check is given: the previous block in its
// first half (file offsets size - half up to size), the newest block in its second half (size up to
// size + half), size being the bytes the candidate had before the newest block. A walker keeps its
// position as a file offset and reads through these helpers.
#pragma once

#include <cstdint>

#include "carve/format_registry.h"

struct data_window {
  const uint8_t *buffer;
  uint64_t half;
  uint64_t size;

  uint64_t end() const { return size + half; } // file offset just past the newest block
  bool holds(uint64_t at) const { return at + half >= size; } // at is not before the buffer
  const uint8_t *at(uint64_t offset) const { return buffer + (half + offset - size); }
};

// The n bytes at file offset pos, or null when they are not all in the buffer.
inline const uint8_t *in_window(const uint8_t *buffer, unsigned buffer_size, const carve_record_t *record,
                                uint64_t pos, unsigned n) {
  const uint64_t half = buffer_size / 2;
  if (pos + half < record->size || pos + n > record->size + half)
    return nullptr;
  return buffer + (pos + half - record->size);
}
