/*
 * Answers reads and writes from a byte vector, counting them and cutting reads short at chosen bad
 * sectors. Calls enter through the alignment layer in pread and pwrite, which passes whole sectors
 * down to the raw functions here, so the counters show device-level access. The vector, counters
 * and bad-sector set live in one state object that hangs on backend_data from opening until close.
 */
#include "disk/disk_mem.h"

#include <cstring>

#include "disk/engine_alloc.h"
#include "disk/engine_log.h"

namespace {

mem_disk_state *state(disk *d) { return static_cast<mem_disk_state *>(d->backend_data); }

int mem_pread(disk *d, void *buffer, unsigned count, uint64_t offset) {
  mem_disk_state *s = state(d);
  s->reads++;
  s->last_read_offset = offset;
  s->last_read_count = count;
  uint8_t *out = static_cast<uint8_t *>(buffer);
  std::memset(out, 0, count);
  const uint64_t size = s->bytes.size();
  if (offset >= size)
    return 0;
  uint64_t n = size - offset < count ? size - offset : count;
  // A bad sector ends the read at its first byte.
  const uint32_t ss = d->sector_size;
  // With 512-byte sectors and sector 1 bad, 1536 bytes from 0 return 512; a read starting in the
  // bad sector returns 0. sector_size must not be 0 here.
  for (uint64_t sec = offset / ss; sec * ss < offset + n; sec++) {
    if (s->bad_sectors.count(sec)) {
      const uint64_t stop = sec * ss > offset ? sec * ss - offset : 0;
      n = stop;
      break;
    }
  }
  std::memcpy(out, s->bytes.data() + offset, (size_t)n);
  return (int)n;
}

int mem_pwrite(disk *d, const void *buffer, unsigned count, uint64_t offset) {
  mem_disk_state *s = state(d);
  s->writes++;
  d->written = 1;
  if (offset >= s->bytes.size())
    return 0;
  // Writes are cut at the end of the array, which does not grow.
  const uint64_t n = s->bytes.size() - offset < count ? s->bytes.size() - offset : count;
  std::memcpy(s->bytes.data() + offset, buffer, (size_t)n);
  return (int)n;
}

int mem_flush(disk *) { return 0; }

void mem_close(disk *d) {
  delete state(d);
  d->backend_data = nullptr;
  disk_free(d);
}

} // namespace

disk *mem_disk_open(const std::vector<uint8_t> &bytes, const char *device, int access_mode, uint32_t sector_size) {
  disk *d = disk_new();
  mem_disk_state *s = new mem_disk_state();
  s->bytes = bytes;
  d->backend_data = s;
  d->device = eng_strdup(device);
  d->access_mode = access_mode;
  d->sector_size = sector_size;
  d->geometry = {0, 1, 1, sector_size};
  d->real_size = bytes.size();
  d->describe = disk_describe;
  d->describe_short = disk_describe_short;
  d->raw_pread = mem_pread;
  d->raw_pwrite = mem_pwrite;
  d->pread = disk_aligned_pread;
  d->pwrite = (access_mode & DISK_ACCESS_WRITE) ? disk_aligned_pwrite : disk_refused_pwrite;
  d->flush = mem_flush;
  d->close = mem_close;
  // With one head and one sector per track, 4096 bytes in 512-byte sectors become 8 cylinders.
  fix_geometry(d);
  return d;
}

mem_disk_state *mem_disk_state_of(disk *d) { return state(d); }
