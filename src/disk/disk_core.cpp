// Disk record lifecycle, the sector-alignment layer, descriptions and open-time geometry.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "disk/disk.h"
#include "disk/engine_alloc.h"
#include "disk/engine_log.h"

disk *disk_new() {
  disk *d = new disk();
  d->position_unit = 2;
  return d;
}

// Closes no handle and leaves backend_data alone, so a back end must release those before calling
// it.
void disk_free(disk *d) {
  if (d == nullptr)
    return;
  eng_free(d->device);
  eng_free(d->model);
  eng_free(d->serial_no);
  eng_free(d->firmware_rev);
  eng_free(d->read_buffer);
  eng_free(d->write_buffer);
  delete d;
}

// Grows a bounce buffer to at least span bytes: starts at 64 KiB and doubles.
static uint8_t *bounce_buffer(uint8_t **buffer, uint32_t *size, uint64_t span) {
  if (*buffer == nullptr || *size < span) {
    // A first request for 70000 bytes gives 131072. Old contents are dropped on growth, as both
    // callers refill the buffer.
    uint64_t n = (*size == 0) ? 65536 : *size;
    while (n < span)
      n *= 2;
    eng_free(*buffer);
    *buffer = static_cast<uint8_t *>(eng_alloc((size_t)n));
    *size = (uint32_t)n;
  }
  return *buffer;
}

// With 512-byte sectors, 100 bytes at 1000 give lead 488 and span 1024: the raw read takes 1024
// bytes at 512, and the caller's bytes start at 488 in the bounce buffer. The lock covers the
// whole call because the disk's reads share that buffer.
int disk_aligned_pread(disk *d, void *buffer, unsigned count, uint64_t offset) {
  std::lock_guard<std::recursive_mutex> guard(d->lock);
  const uint32_t ss = d->sector_size ? d->sector_size : 512;
  const uint64_t lead = offset % ss;
  const uint64_t span = (lead + count + ss - 1) / ss * ss;
  // Equal only when offset and count are both whole sectors, since any lead pushes span past
  // count.
  if (span == count)
    return d->raw_pread(d, buffer, count, offset);
  if (span > UINT32_MAX)
    return -1;
  uint8_t *bounce = bounce_buffer(&d->read_buffer, &d->read_buffer_size, span);
  int res = d->raw_pread(d, bounce, (unsigned)span, offset - lead);
  std::memcpy(buffer, bounce + lead, count);
  if (res < 0)
    return res;
  // The part of the span before the caller's bytes does not count.
  int64_t got = (int64_t)res - (int64_t)lead;
  // If the raw read returns 500 with lead 488, the caller got 12 bytes; 400 would give 0.
  if (got < 0)
    got = 0;
  return got < (int64_t)count ? (int)got : (int)count;
}

// Reads, patches and writes back: the span is read first so that the bytes around the caller's in
// the edge sectors are kept. The lock stops other locked calls on this disk from changing the span
// in between.
int disk_aligned_pwrite(disk *d, const void *buffer, unsigned count, uint64_t offset) {
  std::lock_guard<std::recursive_mutex> guard(d->lock);
  const uint32_t ss = d->sector_size ? d->sector_size : 512;
  const uint64_t lead = offset % ss;
  const uint64_t span = (lead + count + ss - 1) / ss * ss;
  if (span == count)
    return d->raw_pwrite(d, buffer, count, offset);
  if (span > UINT32_MAX)
    return -1;
  uint8_t *bounce = bounce_buffer(&d->write_buffer, &d->write_buffer_size, span);
  if (d->raw_pread(d, bounce, (unsigned)span, offset - lead) < 0) {
    log_msg(LOG_ERROR, "read failed but try to write anyway");
    std::memset(bounce, 0, d->write_buffer_size);
  }
  std::memcpy(bounce + lead, buffer, count);
  int res = d->raw_pwrite(d, bounce, (unsigned)span, offset - lead);
  if (res < 0)
    return res;
  // The raw count covers the span, so 1024 bytes written for a 100-byte request are reported as
  // 100.
  return (unsigned)res < count ? res : (int)count;
}

int disk_refused_pwrite(disk *d, const void *buffer, unsigned count, uint64_t offset) {
  (void)buffer;
  const uint32_t ss = d->sector_size ? d->sector_size : 512;
  const uint64_t n = offset / ss;
  // Zero heads or sectors would divide by zero, so they count as 1. With 63 sectors and 255 heads,
  // sector 16128 is logged as 1/1/1, because sectors within a track count from 1.
  const uint32_t sectors = d->geometry.sectors ? d->geometry.sectors : 1;
  const uint32_t heads = d->geometry.heads ? d->geometry.heads : 1;
  log_msg(LOG_WARNING, "file_nopwrite(%s,%u,buffer,%lu(%u/%u/%u)) write refused\n", d->device ? d->device : "",
          (unsigned)(count / ss), (unsigned long)n, (unsigned)(n / sectors / heads), (unsigned)((n / sectors) % heads),
          (unsigned)(n % sectors + 1));
  return -1;
}

// Needs room for 32 characters. The unit changes at 10 of the next binary unit, not at 1: 10239
// stays in B, 10240 gives 10 KB / 10 KiB. Both numbers round down, so 500107862016 gives 500 GB /
// 465 GiB.
void size_text(char *buffer, uint64_t s) {
  if (s < 10240ULL)
    std::snprintf(buffer, 32, "%u B", (unsigned)s);
  else if (s < 10ULL * 1024 * 1024)
    std::snprintf(buffer, 32, "%u KB / %u KiB", (unsigned)(s / 1000), (unsigned)(s / 1024));
  else if (s < 10ULL * 1024 * 1024 * 1024)
    std::snprintf(buffer, 32, "%u MB / %u MiB", (unsigned)(s / 1000 / 1000), (unsigned)(s / 1024 / 1024));
  else if (s < 10ULL * 1024 * 1024 * 1024 * 1024)
    std::snprintf(buffer, 32, "%u GB / %u GiB", (unsigned)(s / 1000000000ULL), (unsigned)(s >> 30));
  else
    std::snprintf(buffer, 32, "%u TB / %u TiB", (unsigned)(s / 1000000000000ULL), (unsigned)(s >> 40));
}

// A volume path is backslash, backslash, dot, backslash, letter, colon.
static int volume_letter(const char *device) {
  // The length is tested before any index is used; other names, null included, give 0.
  if (device != nullptr && std::strlen(device) == 6 && device[0] == '\\' && device[1] == '\\' && device[2] == '.' &&
      device[3] == '\\' && device[5] == ':')
    return (unsigned char)device[4];
  return 0;
}

// Rebuilt on each call, so changed geometry shows. The text lives in the disk record and is
// overwritten by the next call.
const char *disk_describe(disk *d) {
  std::lock_guard<std::recursive_mutex> guard(d->lock);
  char size[32];
  size_text(size, d->disk_size);
  const char *mark = (d->access_mode & DISK_ACCESS_WRITE) ? "" : " (RO)";
  const int letter = volume_letter(d->device);
  if (letter != 0)
    std::snprintf(d->description_text, sizeof(d->description_text), "Drive %c: - %s - CHS %lu %u %u%s", letter, size,
                  (unsigned long)d->geometry.cylinders, d->geometry.heads, d->geometry.sectors, mark);
  else
    std::snprintf(d->description_text, sizeof(d->description_text), "Disk %s - %s - CHS %lu %u %u%s",
                  d->device ? d->device : "", size, (unsigned long)d->geometry.cylinders, d->geometry.heads,
                  d->geometry.sectors, mark);
  return d->description_text;
}

const char *disk_describe_short(disk *d) {
  std::lock_guard<std::recursive_mutex> guard(d->lock);
  char size[32];
  size_text(size, d->disk_size);
  const char *mark = (d->access_mode & DISK_ACCESS_WRITE) ? "" : " (RO)";
  const int letter = volume_letter(d->device);
  char *out = d->short_description_text;
  const size_t n = sizeof(d->short_description_text);
  if (letter != 0) {
    if (d->model == nullptr)
      std::snprintf(out, n, "Drive %c: - %s%s", letter, size, mark);
    else
      std::snprintf(out, n, "Drive %c: - %s%s - %s", letter, size, mark, d->model);
  } else {
    const char *dev = d->device ? d->device : "";
    if (d->model == nullptr)
      std::snprintf(out, n, "Disk %s - %s%s", dev, size, mark);
    else
      std::snprintf(out, n, "Disk %s - %s%s - %s", dev, size, mark, d->model);
  }
  return out;
}

void fix_geometry(disk *d) {
  disk_geometry &g = d->geometry;
  // A known size wins over the stated cylinder count: 1073741824 bytes with 16 heads, 63 sectors
  // and 512-byte sectors give 2080 cylinders. A disk smaller than one cylinder computes 0, which
  // leaves the count as it was.
  if (d->real_size != 0) {
    if (g.heads != 0 && g.sectors != 0 && d->sector_size != 0) {
      const uint64_t computed = d->real_size / g.heads / g.sectors / d->sector_size;
      if (computed != 0 && computed != g.cylinders) {
        log_msg(LOG_GEOMETRY, "Fix cylinder count for %s: number of cylinders %lu !=  %lu (calculated)\n",
                d->device ? d->device : "", (unsigned long)g.cylinders, (unsigned long)computed);
        g.cylinders = (uint32_t)computed;
      }
    }
  } else if (g.cylinders > 0) {
    log_msg(LOG_WARNING, "Fix disk size using CHS\n");
    d->real_size = (uint64_t)d->sector_size * g.sectors * g.heads * g.cylinders;
  }
  // Done after the size is derived, so a disk with neither size nor cylinders keeps real_size 0,
  // which file_posix_open tests for.
  if (g.cylinders == 0)
    g.cylinders = 1;
  d->disk_size = d->real_size;
}
