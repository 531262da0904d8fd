// Copying a FAT file's data out: along its chain, and for deleted files (whose chain is gone) over
// the free clusters that follow the first one.
#include <cerrno>
#include <cstring>
#include <vector>

#include "disk/engine_alloc.h"
#include "disk/engine_log.h"
#include "fs/fat.h"

namespace {

enum class walk_mode { follow_chain, sequential, skip_used };

// The next cluster at or after from whose FAT entry is 0, or cluster_count + 2 when there is none.
uint32_t next_free_cluster(disk *d, const partition *p, fat_volume *v, uint32_t from) {
  const uint64_t end = (uint64_t)v->cluster_count + 2;
  uint64_t c = from;
  while (c < end && get_next_cluster(d, p, v, (uint32_t)c) != 0)
    c++;
  return (uint32_t)c;
}

// Reads the entry's data cluster by cluster and hands each piece to sink(data, count, offset).
// Returns 0, or the first negative result of sink.
template <class Sink> int fat_read_data(disk *d, const partition *p, fat_volume *v, const file_entry *entry, Sink sink) {
  uint64_t remaining = entry->size & 0xFFFFFFFFu;
  const uint64_t data_area = (uint64_t)v->cluster_count * v->cluster_size;
  if (remaining > data_area) {
    log_msg(LOG_WARNING, "fat_copy: size %llu is larger than the data area, copy limited to %llu bytes.\n",
            (unsigned long long)remaining, (unsigned long long)data_area);
    remaining = data_area;
  }
  if (v->cluster_size == 0)
    return 0;
  std::vector<uint8_t> buffer(v->cluster_size);
  uint32_t cluster = entry->inode;
  walk_mode mode = walk_mode::follow_chain;
  bool first = true;
  uint64_t done = 0;
  while (fat_cluster_in_range(v, cluster) && remaining > 0) {
    const unsigned count = remaining < v->cluster_size ? (unsigned)remaining : v->cluster_size;
    std::memset(buffer.data(), 0, count);
    if (d->pread(d, buffer.data(), count, fat_cluster_offset(p, v, cluster)) != (int)count)
      log_msg(LOG_ERROR, "fat_copy: Can't read cluster %u.\n", cluster);
    const int r = sink(buffer.data(), count, done);
    if (r < 0)
      return r;
    remaining -= count;
    done += count;
    if (remaining == 0)
      break;
    switch (mode) {
    case walk_mode::follow_chain: {
      const uint32_t next = get_next_cluster(d, p, v, cluster);
      if (fat_cluster_in_range(v, next)) {
        cluster = next;
      } else if (!first || next != 0) {
        mode = walk_mode::sequential; // the chain ends early or is broken: take what follows
        cluster++;
      } else {
        mode = walk_mode::skip_used; // a deleted file: its clusters are free ones after the first
        cluster = next_free_cluster(d, p, v, cluster + 1);
      }
      break;
    }
    case walk_mode::sequential:
      cluster++;
      break;
    case walk_mode::skip_used:
      cluster = next_free_cluster(d, p, v, cluster + 1);
      break;
    }
    first = false;
  }
  return 0;
}

} // namespace

int fat_copy(disk *d, const partition *p, dir_context *ctx, const file_entry *entry) {
  fat_volume *v = static_cast<fat_volume *>(ctx->private_data);
  char *path = nullptr;
  FILE *out = open_entry_output(ctx, entry, &path);
  if (out == nullptr) {
    eng_free(path);
    return -1;
  }
  const uint64_t sector = entry->inode >= 2 ? v->data_start + (uint64_t)(entry->inode - 2) * v->sectors_per_cluster : 0;
  log_msg(LOG_TRACE, "fat_copy dst=%s first_cluster=%u (%llu) size=%lu\n", path, entry->inode,
          (unsigned long long)sector, (unsigned long)entry->size);
  int write_errno = 0;
  fat_read_data(d, p, v, entry, [&](const uint8_t *data, unsigned count, uint64_t) {
    if (std::fwrite(data, 1, count, out) == count)
      return 0;
    write_errno = errno != 0 ? errno : EIO;
    return -1;
  });
  const int rc = close_entry_output(ctx, out, path, write_errno);
  eng_free(path);
  return rc;
}

int fat_copy_to_memory(disk *d, const partition *p, dir_context *ctx, const file_entry *entry, void *buffer) {
  fat_volume *v = static_cast<fat_volume *>(ctx->private_data);
  uint8_t *out = static_cast<uint8_t *>(buffer);
  fat_read_data(d, p, v, entry, [&](const uint8_t *data, unsigned count, uint64_t offset) {
    std::memcpy(out + offset, data, count);
    return 0;
  });
  return 0;
}
