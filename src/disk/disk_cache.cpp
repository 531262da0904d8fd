// The 16-slot read cache: recognisers re-read the same few sectors and directory walkers read
// cluster after cluster; both are served from memory.
#include <cstring>

#include "disk/disk.h"
#include "disk/engine_alloc.h"

namespace {

constexpr unsigned CACHE_SLOTS = 16;

// A slot serves all of valid, including zeros that fill in for bytes the read did not get; result
// says how many are real. A read of 8192 that returned 4096 leaves valid 8192 and result 4096.
// Valid 0 empties the slot but keeps its buffer for reuse.
struct cache_slot {
  uint8_t *buffer;
  uint64_t capacity;
  uint64_t valid;   // valid length in bytes
  uint64_t start;
  int64_t result;   // result of the read that filled it
};

// The slots form a ring, with current at the one filled last. A read_ahead_min of 0 turns
// read-ahead off. fail_count counts the misses that came up short since the last one that
// satisfied its caller.
struct disk_cache {
  disk *under;
  cache_slot slots[CACHE_SLOTS];
  unsigned current;
  unsigned read_ahead_min;
  unsigned fail_count;
};

disk_cache *cache_of(disk *d) { return static_cast<disk_cache *>(d->backend_data); }

// Needs d->lock held by the caller. It calls itself for the tail of a partly cached request and
// for sector retries.
int cache_read(disk *d, void *buffer, unsigned count, uint64_t offset, bool read_ahead) {
  disk_cache *c = cache_of(d);
  uint8_t *out = static_cast<uint8_t *>(buffer);
  if (count == 0)
    return 0;
  // Lookup: newest slot first.
  for (unsigned k = 0, i = c->current; k < CACHE_SLOTS; k++, i = (i + CACHE_SLOTS - 1) % CACHE_SLOTS) {
    cache_slot &s = c->slots[i];
    // Only the first byte has to lie in the slot, so slots can overlap; the newest one then wins.
    if (s.buffer == nullptr || s.valid == 0 || offset < s.start || offset >= s.start + s.valid)
      continue;
    const uint64_t available = s.start + s.valid - offset;
    // A slot from 0 with valid and result 8192, asked for 1024 bytes at 7680, has available 512
    // and good 512: half is copied here, and the recursive call gets the rest from 8192.
    const int64_t good = s.result - (int64_t)(offset - s.start);
    if (count <= available) {
      std::memcpy(out, s.buffer + (offset - s.start), count);
      return good < (int64_t)count ? (int)good : (int)count;
    }
    std::memcpy(out, s.buffer + (offset - s.start), (size_t)available);
    const int rest = cache_read(d, out + available, count - (unsigned)available, offset + available, read_ahead);
    return (int)(good + rest);
  }
  // Miss: fill the next slot.
  uint64_t size = count;
  // With a minimum of 8192, a 512-byte request reads 8192 unless that would reach the end of the
  // disk.
  if (read_ahead && count < c->read_ahead_min && offset + c->read_ahead_min < c->under->real_size)
    size = c->read_ahead_min;
  c->current = (c->current + 1) % CACHE_SLOTS;
  cache_slot &s = c->slots[c->current];
  if (s.buffer != nullptr && s.capacity < size) {
    eng_free(s.buffer);
    s.buffer = nullptr;
    s.capacity = 0;
  }
  if (s.buffer == nullptr) {
    s.capacity = size > 32768 ? size : 32768;
    s.buffer = static_cast<uint8_t *>(eng_alloc((size_t)s.capacity));
  }
  s.start = offset;
  s.valid = size;
  s.result = c->under->pread(c->under, s.buffer, (unsigned)size, offset);
  // The missing tail is zeroed so that bytes from the slot's earlier use are not served.
  if (s.result < (int64_t)size)
    std::memset(s.buffer + (s.result > 0 ? s.result : 0), 0, (size_t)(size - (s.result > 0 ? s.result : 0)));
  if (s.result >= (int64_t)count) {
    c->fail_count = 0;
    std::memcpy(out, s.buffer, count);
    return (int)count;
  }
  c->fail_count++;
  // Runs for the first failure after a success. The slot is emptied first, or the retries would be
  // answered from it. A piece of one sector fails the size test, which ends the recursion.
  if (size > d->sector_size && d->sector_size > 0 && c->fail_count <= 1) {
    // One bad sector must not hide its neighbours: retry sector by sector.
    s.valid = 0;
    std::memset(out, 0, count);
    unsigned pos = 0;
    while (pos < count) {
      const unsigned piece = (count - pos) < d->sector_size ? (count - pos) : d->sector_size;
      // Stops at the first sector that yields nothing and reports the bytes before it; the rest of
      // out stays zero.
      if (cache_read(d, out + pos, piece, offset + pos, false) <= 0)
        return (int)pos;
      pos += piece;
    }
    return (int)count;
  }
  std::memcpy(out, s.buffer, count);
  return (int)s.result;
}

int cache_pread(disk *d, void *buffer, unsigned count, uint64_t offset) {
  std::lock_guard<std::recursive_mutex> guard(d->lock);
  return cache_read(d, buffer, count, offset, cache_of(d)->fail_count == 0);
}

int cache_pwrite(disk *d, const void *buffer, unsigned count, uint64_t offset) {
  std::lock_guard<std::recursive_mutex> guard(d->lock);
  disk_cache *c = cache_of(d);
  // A count of 0 would make last wrap at offset 0. Overlapping slots are dropped whatever the
  // write returns, so later reads go to the device.
  if (count > 0) {
    const uint64_t last = offset + count - 1;
    for (cache_slot &s : c->slots) {
      if (s.valid == 0)
        continue;
      if (s.start <= last && offset <= s.start + s.valid - 1)
        s.valid = 0;
    }
  }
  d->written = 1;
  return c->under->pwrite(c->under, buffer, count, offset);
}

int cache_flush(disk *d) {
  std::lock_guard<std::recursive_mutex> guard(d->lock);
  disk_cache *c = cache_of(d);
  return c->under->flush(c->under);
}

// The wrapped disk builds its texts from its own fields, so geometry or size changed on the cached
// disk must be copied down first.
void cache_sync_geometry(disk *d) {
  disk *u = cache_of(d)->under;
  u->geometry.cylinders = d->geometry.cylinders;
  u->geometry.heads = d->geometry.heads;
  u->geometry.sectors = d->geometry.sectors;
  u->disk_size = d->disk_size;
}

const char *cache_describe(disk *d) {
  std::lock_guard<std::recursive_mutex> guard(d->lock);
  cache_sync_geometry(d);
  disk *u = cache_of(d)->under;
  return u->describe(u);
}

const char *cache_describe_short(disk *d) {
  std::lock_guard<std::recursive_mutex> guard(d->lock);
  cache_sync_geometry(d);
  disk *u = cache_of(d)->under;
  return u->describe_short(u);
}

void cache_close(disk *d) {
  disk_cache *c = cache_of(d);
  c->under->close(c->under);
  for (cache_slot &s : c->slots)
    eng_free(s.buffer);
  eng_free(c);
  // The texts belong to the wrapped disk, which has freed them.
  delete d;
}

} // namespace

// Takes over under, which cache_close closes, so the caller closes the returned disk alone. Null
// passes through, so the result of a failed open can be handed in directly.
disk *open_cached(disk *under, int cache_mode) {
  if (under == nullptr)
    return nullptr;
  disk *d = new disk();
  std::memcpy(d->description_text, under->description_text, sizeof(d->description_text));
  std::memcpy(d->short_description_text, under->short_description_text, sizeof(d->short_description_text));
  d->geometry = under->geometry;
  d->disk_size = under->disk_size;
  d->device = under->device;
  d->model = under->model;
  d->serial_no = under->serial_no;
  d->firmware_rev = under->firmware_rev;
  d->arch = under->arch;
  d->detected_arch = under->detected_arch;
  d->real_size = under->real_size;
  d->written = 0;
  d->geometry_autodetect = under->geometry_autodetect;
  d->access_mode = under->access_mode;
  d->position_unit = under->position_unit;
  d->sector_size = under->sector_size;
  d->sector_size_from_device = under->sector_size_from_device;
  d->pread = cache_pread;
  d->pwrite = cache_pwrite;
  d->flush = cache_flush;
  d->close = cache_close;
  d->describe = cache_describe;
  d->describe_short = cache_describe_short;
  // The slots, current and fail_count are read before anything sets them, so this relies on
  // eng_alloc returning zeroed memory.
  disk_cache *c = static_cast<disk_cache *>(eng_alloc(sizeof(disk_cache)));
  c->under = under;
  c->read_ahead_min = (cache_mode & DISK_LIST_PHYSICAL) ? 8192 : (cache_mode & DISK_CACHE_READAHEAD_32K) ? 32768 : 0;
  d->backend_data = c;
  return d;
}
