// What the disk-structure harnesses share: the input as a memory disk, and an engine log that
// formats every message but writes it nowhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "disk/disk_mem.h"
#include "disk/engine_log.h"

// Largest input a harness looks at.
constexpr size_t FUZZ_MAX_INPUT = 4u << 20;

// The byte buffer of the last disk, kept for the next one: a fresh buffer of this size costs a
// new mapping and a page fault for every page on each run, more than the parsing itself. Every
// run overwrites all of it, so nothing carries over from one input to the next.
inline std::vector<uint8_t> &fuzz_spare_bytes() {
  static std::vector<uint8_t> spare;
  return spare;
}

// A read-only memory disk holding the input at its start, zero-filled up to min_size bytes and to
// a whole number of sectors, so a small input can stand for the start of a larger volume. Closed
// with fuzz_disk_close.
inline disk *fuzz_disk_over(const uint8_t *data, size_t size, size_t min_size, uint32_t sector_size = 512) {
  size_t n = size > min_size ? size : min_size;
  n = (n + sector_size - 1) / sector_size * sector_size;
  if (n == 0)
    n = sector_size;
  // The disk starts empty and takes the bytes over, which saves copying them a second time.
  disk *d = mem_disk_open({}, "fuzz", 0, sector_size);
  std::vector<uint8_t> &bytes = mem_disk_state_of(d)->bytes;
  bytes.swap(fuzz_spare_bytes());
  bytes.assign(n, 0);
  if (size != 0)
    std::memcpy(bytes.data(), data, size);
  d->real_size = n;
  fix_geometry(d);
  return d;
}

inline void fuzz_disk_close(disk *d) {
  fuzz_spare_bytes().swap(mem_disk_state_of(d)->bytes);
  d->close(d);
}

// Messages still go through the formatting (a bad argument is caught there), into /dev/null. The
// sink is opened once for the whole run and stays reachable, so it is not a leak.
inline void fuzz_quiet_log() {
  static FILE *sink = [] {
    FILE *f = std::fopen("/dev/null", "w");
    if (f != nullptr)
      log_attach(f);
    log_set_mask(LOG_DEFAULT_MASK);
    return f;
  }();
  (void)sink;
}
