// Copying an exFAT file's data out: contiguous files by their length, chained files along the FAT,
// deleted files over the free clusters that follow their first one.
#include <cerrno>
#include <cstring>
#include <vector>

#include "disk/engine_alloc.h"
#include "disk/engine_log.h"
#include "fs/exfat.h"

namespace {

// How exfat_read_data picks the next cluster. A walk starts as contiguous when the stream flags
// say so, otherwise as follow_chain. Only follow_chain changes: without a usable link it becomes
// sequential or skip_used and stays so to the end.
enum class walk_mode { follow_chain, sequential, skip_used, contiguous };

// Looks for a FAT entry of 0, starting at from itself. The result 0 means none was found; it is
// out of range, so it ends the caller's loop.
uint32_t next_free_cluster(disk *d, const partition *p, exfat_volume *v, uint64_t from) {
  const uint64_t end = (uint64_t)v->cluster_count + 2;
  uint64_t c = from;
  while (c < end && exfat_get_next_cluster(d, p, v, (uint32_t)c) != 0)
    c++;
  return c < end ? (uint32_t)c : 0;
}

// Hands the data to sink in file order, at most one cluster per call. A negative result from sink
// stops the walk and is returned; an unreadable cluster is only logged.
template <class Sink>
int exfat_read_data(disk *d, const partition *p, exfat_volume *v, const file_entry *entry, Sink sink) {
  uint64_t remaining = entry->size;
  const uint64_t data_area = (uint64_t)v->cluster_count * v->cluster_size;
  // Every round takes bytes off remaining, so this limit also ends a walk whose FAT chain runs in
  // a circle.
  if (remaining > data_area) {
    log_msg(LOG_WARNING, "exfat_copy: size %llu is larger than the cluster heap, copy limited to %llu bytes.\n",
            (unsigned long long)remaining, (unsigned long long)data_area);
    remaining = data_area;
  }
  if (v->cluster_size == 0)
    return 0;
  walk_mode mode = walk_mode::follow_chain;
  const auto known = v->streams.find(entry->inode);
  if (known != v->streams.end() && (known->second.flags & EXFAT_FLAG_NO_FAT_CHAIN))
    mode = walk_mode::contiguous;
  std::vector<uint8_t> buffer(v->cluster_size);
  uint32_t cluster = entry->inode;
  bool first = true;
  uint64_t done = 0;
  while (exfat_cluster_in_range(v, cluster) && remaining > 0) {
    const unsigned count = remaining < v->cluster_size ? (unsigned)remaining : v->cluster_size;
    // Keeps the previous cluster's bytes out of the output when the read fails.
    std::memset(buffer.data(), 0, count);
    if (d->pread(d, buffer.data(), count, exfat_cluster_offset(p, v, cluster)) != (int)count)
      log_msg(LOG_ERROR, "exfat_copy: Can't read cluster %u.\n", cluster);
    const int r = sink(buffer.data(), count, done);
    if (r < 0)
      return r;
    remaining -= count;
    done += count;
    if (remaining == 0)
      break;
    switch (mode) {
    case walk_mode::follow_chain: {
      const uint32_t next = exfat_get_next_cluster(d, p, v, cluster);
      if (exfat_cluster_in_range(v, next)) {
        cluster = next;
      } else if (!first || next != 0) {
        // The chain stopped before the size was reached, so the rest is read from the clusters
        // right behind, used or not.
        mode = walk_mode::sequential;
        cluster++;
      } else {
        // The first cluster has no link at all, as after a deletion. From cluster 10, with 11 and
        // 12 holding nonzero FAT entries and 13 holding 0, the data goes on at 13.
        mode = walk_mode::skip_used;
        cluster = next_free_cluster(d, p, v, (uint64_t)cluster + 1);
      }
      break;
    }
    case walk_mode::skip_used:
      cluster = next_free_cluster(d, p, v, (uint64_t)cluster + 1);
      break;
    case walk_mode::sequential:
    case walk_mode::contiguous:
      cluster++;
      break;
    }
    first = false;
  }
  return 0;
}

} // namespace

int exfat_copy(disk *d, const partition *p, dir_context *ctx, const file_entry *entry) {
  exfat_volume *v = static_cast<exfat_volume *>(ctx->private_data);
  char *path = nullptr;
  FILE *out = open_entry_output(ctx, entry, &path);
  if (out == nullptr) {
    eng_free(path);
    return -1;
  }
  const uint64_t sector =
      entry->inode >= 2 ? ((uint64_t)(entry->inode - 2) << v->cluster_shift) + v->heap_offset : v->heap_offset;
  log_msg(LOG_TRACE, "exfat_copy dst=%s first_cluster=%u (%llu) size=%lu\n", path, entry->inode,
          (unsigned long long)sector, (unsigned long)(entry->size & 0xFFFFFFFFu));
  int write_errno = 0;
  exfat_read_data(d, p, v, entry, [&](const uint8_t *data, unsigned count, uint64_t) {
    if (std::fwrite(data, 1, count, out) == count)
      return 0;
    // close_entry_output takes 0 as success, so a short write that left errno at 0 is reported as
    // EIO.
    write_errno = errno != 0 ? errno : EIO;
    return -1;
  });
  const int rc = close_entry_output(ctx, out, path, write_errno);
  eng_free(path);
  return rc;
}

// buffer must have room for entry->size bytes, since no size is passed; whatever the walk does not
// reach is left as it was.
int exfat_copy_to_memory(disk *d, const partition *p, dir_context *ctx, const file_entry *entry, void *buffer) {
  exfat_volume *v = static_cast<exfat_volume *>(ctx->private_data);
  uint8_t *out = static_cast<uint8_t *>(buffer);
  exfat_read_data(d, p, v, entry, [&](const uint8_t *data, unsigned count, uint64_t offset) {
    std::memcpy(out + offset, data, count);
    return 0;
  });
  return 0;
}
