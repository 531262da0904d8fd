// Clusters that $Bitmap marks in use leave the carver's search space, as runs of adjacent clusters.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "carve/search_space.h"
#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "fs/ntfs_private.h"

namespace {

// Reads the NTFS allocation bitmap in windows of 4096 clusters (512 bytes) and turns its set bits
// into byte ranges on the disk. Adjacent ranges grow one pending run, which outlives the window,
// so a used stretch that crosses windows is still removed in one piece. A run reaches the search
// space only through flush_run, so the last one needs its own flush after the loop.
constexpr uint64_t WINDOW_CLUSTERS = 4096;
constexpr unsigned WINDOW_BYTES = WINDOW_CLUSTERS / 8;

// The run of used bytes being built; removed from the search space when the next one starts.
struct used_run {
  list_search_space *space;
  bool open;
  uint64_t start;
  uint64_t end; // inclusive
};

// Takes the lock per run, which leaves it free during the bitmap reads. Does nothing when no run
// is open, so add_used can call it for the very first range.
void flush_run(used_run *run) {
  if (!run->open)
    return;
  std::lock_guard<std::mutex> lock(run->space->lock);
  search_space_remove(run->space, run->start, run->end);
  run->open = false;
}

void add_used(used_run *run, uint64_t start, uint64_t length) {
  if (run->open && start == run->end + 1) {
    run->end += length;
    return;
  }
  flush_run(run);
  run->open = true;
  run->start = start;
  run->end = start + length - 1;
}

} // namespace

// Returns the cluster size in bytes, or 0 on failure.
unsigned ntfs_remove_used_space(list_search_space *space, disk *d, const partition *p) {
  dir_context ctx{};
  if (ntfs_open(d, p, &ctx) != 0) {
    log_partition(p, d);
    log_msg(LOG_ERROR, "Can't open filesystem. Filesystem seems damaged.\n");
    return 0;
  }
  log_msg(LOG_TRACE, "ntfs_remove_used_space\n");
  uint8_t boot[512];
  if (d->pread(d, boot, sizeof boot, p->part_offset) != (int)sizeof boot) {
    ctx.close_dir(&ctx);
    return 0;
  }
  const uint64_t bytes_per_sector = read_le16(boot, 11);
  const uint64_t sectors_per_cluster = boot[13];
  const uint64_t cluster_size = bytes_per_sector * sectors_per_cluster;
  // Rules out zero before both factors serve as divisors below.
  if (cluster_size == 0) {
    ctx.close_dir(&ctx);
    return 0;
  }
  // The smaller of the boot sector's count and what the partition holds is used, so no bit beyond
  // the partition becomes a range.
  uint64_t sectors = read_le64(boot, 40);
  if (p->part_size / bytes_per_sector < sectors)
    sectors = p->part_size / bytes_per_sector;
  const uint64_t clusters = sectors / sectors_per_cluster;

  ntfs_private *priv = ntfs_private_of(&ctx);
  ntfs_attr *bitmap = priv->vol->lcnbmp_na;
  if (bitmap == nullptr) {
    log_msg(LOG_ERROR, "Couldn't open $Bitmap\n");
    ctx.close_dir(&ctx);
    return 0;
  }
  uint8_t window[WINDOW_BYTES];
  used_run run{space, false, 0, 0};
  for (uint64_t first = 0; first < clusters; first += WINDOW_CLUSTERS) {
    // A read may return fewer bytes than asked; the cleared rest then counts as free and stays
    // searchable.
    memset(window, 0, sizeof window);
    if (ntfs_attr_pread(bitmap, (s64)(first / 8), WINDOW_BYTES, window) <= 0) {
      log_msg(LOG_ERROR, "Couldn't read $Bitmap\n");
      ctx.close_dir(&ctx);
      return 0;
    }
    const uint64_t count = std::min<uint64_t>(WINDOW_CLUSTERS, clusters - first);
    for (uint64_t i = 0; i < count;) {
      const uint8_t byte = window[i / 8];
      // Whole bytes at once where they are all free or all used.
      if (i % 8 == 0 && i + 8 <= count && (byte == 0x00 || byte == 0xFF)) {
        // With 4096-byte clusters, first = 0 and i = 8, a used byte adds 32768 bytes at partition
        // offset + 32768.
        if (byte == 0xFF)
          add_used(&run, p->part_offset + (first + i) * cluster_size, 8 * cluster_size);
        i += 8;
        continue;
      }
      if ((byte >> (i % 8)) & 1)
        add_used(&run, p->part_offset + (first + i) * cluster_size, cluster_size);
      i++;
    }
  }
  flush_run(&run);
  ctx.close_dir(&ctx);
  return (unsigned)cluster_size;
}
