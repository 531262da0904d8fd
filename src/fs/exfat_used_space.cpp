// What an exFAT volume takes out of the deep search: every cluster its allocation bitmap marks as
// used. The boot region, the FAT and the free clusters stay in the search space.
#include <mutex>
#include <vector>

#include "carve/search_space.h"
#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "fs/exfat.h"

namespace {

void remove_run(list_search_space *space, uint64_t start, uint64_t end) {
  std::lock_guard<std::mutex> guard(space->lock);
  search_space_remove(space, start, end);
}

} // namespace

unsigned exfat_remove_used_space(list_search_space *space, const partition *p, disk *d) {
  uint8_t boot[512];
  if (d->pread(d, boot, sizeof(boot), p->part_offset) != (int)sizeof(boot)) {
    log_msg(LOG_ERROR, "Can't read exFAT boot sector.\n");
    return 0;
  }
  exfat_volume v;
  if (!exfat_volume_init(&v, boot)) {
    log_msg(LOG_ERROR, "Not an exFAT boot sector.\n");
    return 0;
  }
  std::vector<uint8_t> cluster(v.cluster_size);
  if (!exfat_cluster_in_range(&v, v.root_cluster) ||
      d->pread(d, cluster.data(), v.cluster_size, exfat_cluster_offset(p, &v, v.root_cluster)) != (int)v.cluster_size) {
    log_msg(LOG_ERROR, "exFAT: Can't root directory cluster.\n");
    return 0;
  }
  size_t at = 0;
  bool found = false;
  for (; at + 32 <= cluster.size(); at += 32)
    if (cluster[at] == 0x81) {
      found = true;
      break;
    }
  if (!found) {
    log_msg(LOG_ERROR, "exFAT: Can't find bitmap.\n");
    return 0;
  }
  log_msg(LOG_TRACE, "exfat_remove_used_space\n");
  uint32_t bitmap_cluster = read_le32(cluster.data(), at + 20);
  const uint64_t bits_per_cluster = (uint64_t)v.cluster_size * 8;
  const uint32_t ss = d->sector_size != 0 ? d->sector_size : 512;
  std::vector<uint8_t> fat_sector(ss);
  uint64_t run_start = 0, run_end = 0;
  bool run_open = false;
  // A damaged boot sector may count billions of clusters on a small partition; the bitmap is walked
  // only over the clusters that fit in the partition, the only ones the search space can hold.
  uint64_t clusters = v.cluster_count;
  const uint64_t heap_start = (uint64_t)v.heap_offset << v.sector_shift;
  if (p->part_size != 0) {
    const uint64_t fit = p->part_size > heap_start ? (p->part_size - heap_start) / v.cluster_size : 0;
    if (fit < clusters) {
      log_msg(LOG_WARNING, "exFAT: %llu clusters counted, %llu fit in the partition\n",
              (unsigned long long)clusters, (unsigned long long)fit);
      clusters = fit;
    }
  }
  for (uint64_t i = 0; i < clusters; i++) {
    if (i % bits_per_cluster == 0) {
      // The next bitmap cluster; one that cannot be read counts as all free.
      std::fill(cluster.begin(), cluster.end(), 0);
      if (exfat_cluster_in_range(&v, bitmap_cluster) &&
          d->pread(d, cluster.data(), v.cluster_size, exfat_cluster_offset(p, &v, bitmap_cluster)) != (int)v.cluster_size)
        std::fill(cluster.begin(), cluster.end(), 0);
      const uint64_t fat_pos = p->part_offset + ((uint64_t)v.fat_offset << v.sector_shift) + (uint64_t)bitmap_cluster * 4;
      const uint64_t sector_pos = fat_pos / ss * ss;
      if (d->pread(d, fat_sector.data(), ss, sector_pos) != (int)ss) {
        log_msg(LOG_ERROR, "get_next_cluster read error\n");
        bitmap_cluster = 0;
      } else {
        bitmap_cluster = read_le32(fat_sector.data(), (size_t)(fat_pos - sector_pos)) & 0x0FFFFFFF;
      }
    }
    const uint64_t bit = i % bits_per_cluster;
    if (!((cluster[(size_t)(bit / 8)] >> (bit % 8)) & 1))
      continue;
    const uint64_t start = exfat_cluster_offset(p, &v, (uint32_t)(i + 2));
    const uint64_t end = start + v.cluster_size - 1;
    if (run_open && start == run_end + 1) {
      run_end = end;
      continue;
    }
    if (run_open)
      remove_run(space, run_start, run_end);
    run_start = start;
    run_end = end;
    run_open = true;
  }
  if (run_open)
    remove_run(space, run_start, run_end);
  return v.cluster_size;
}
