// A disk over a byte array, with counters and injected faults. Serves tests and fuzzers of every
// layer above the disk: parsers get exactly the bytes a test wrote, and a test can see how many
// device reads were made and make chosen sectors unreadable.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "disk/disk.h"

struct mem_disk_state {
  std::vector<uint8_t> bytes;
  std::set<uint64_t> bad_sectors; // sectors whose reads stop short
  unsigned reads = 0;             // raw reads made
  unsigned writes = 0;
  uint64_t last_read_offset = 0;
  unsigned last_read_count = 0;
};

// A read-only (access_mode 0) or writable (DISK_ACCESS_WRITE) disk over a copy of bytes. The
// device name must be unique within a list. The disk owns its state; mem_disk_state_of() gives it.
disk *mem_disk_open(const std::vector<uint8_t> &bytes, const char *device = "mem", int access_mode = 0,
                    uint32_t sector_size = 512);
mem_disk_state *mem_disk_state_of(disk *d);
