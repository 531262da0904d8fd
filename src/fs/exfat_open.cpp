// Opening an exFAT volume for listing and copying.
#include <cstring>
#include <vector>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "fs/exfat.h"
#include "fs/fat.h"

// Judges only the two shifts; exfat_open checks the signature and the name before calling. The
// cached FAT sector, bitmap and stream data are dropped because they belong to the volume v held
// before. tz_offset is left to the caller.
bool exfat_volume_init(exfat_volume *v, const uint8_t *boot) {
  std::memcpy(v->boot, boot, sizeof(v->boot));
  v->fat_offset = read_le32(boot, 80);
  v->heap_offset = read_le32(boot, 88);
  v->cluster_count = read_le32(boot, 92);
  v->root_cluster = read_le32(boot, 96);
  v->sector_shift = boot[108];
  v->cluster_shift = boot[109];
  v->streams.clear();
  v->fat_window.clear();
  v->fat_window_offset = 0;
  v->fat_window_valid = false;
  v->bitmap_looked_up = false;
  v->bitmap_clusters.clear();
  v->bitmap_window.clear();
  v->bitmap_window_offset = 0;
  v->bitmap_window_valid = false;
  // Sectors of 512 to 4096 bytes, clusters of at most 32 MiB.
  if (v->sector_shift < 9 || v->sector_shift > 12 || v->sector_shift + v->cluster_shift > 25) {
    v->cluster_size = 0;
    return false;
  }
  // Shifts of 9 and 3 give 1 << 12 = 4096 bytes; the check above keeps the sum at 25 or less, so
  // the shift fits 32 bits.
  v->cluster_size = 1u << (v->sector_shift + v->cluster_shift);
  // The highest valid cluster number becomes 0xFFFFFFF5, which keeps the bad-cluster mark
  // 0xFFFFFFF7 and the end mark 0xFFFFFFFF out of range.
  if (v->cluster_count > 0xFFFFFFF5u - 1)
    v->cluster_count = 0xFFFFFFF5u - 1;
  return true;
}

bool exfat_cluster_in_range(const exfat_volume *v, uint64_t cluster) {
  return cluster >= 2 && cluster <= (uint64_t)v->cluster_count + 1;
}

// cluster must be at least 2, or the subtraction wraps. With a heap offset of 2048, 8 sectors per
// cluster and 512-byte sectors, cluster 5 is at sector 3 * 8 + 2048 = 2072, byte 1060864 of the
// partition.
uint64_t exfat_cluster_offset(const partition *p, const exfat_volume *v, uint32_t cluster) {
  const uint64_t sector = ((uint64_t)(cluster - 2) << v->cluster_shift) + v->heap_offset;
  return p->part_offset + (sector << v->sector_shift);
}

void exfat_close(dir_context *ctx) {
  delete static_cast<exfat_volume *>(ctx->private_data);
  ctx->private_data = nullptr;
}

// ctx is changed only after every check has passed, so a failed open leaves it as it was. On
// success ctx->private_data owns the volume until exfat_close.
int exfat_open(disk *d, const partition *p, dir_context *ctx) {
  const int64_t tz = fat_local_tz_offset();
  uint8_t boot[512];
  if (d->pread(d, boot, sizeof(boot), p->part_offset) != (int)sizeof(boot)) {
    log_msg(LOG_ERROR, "Can't read exFAT boot sector.\n");
    return -1;
  }
  if (read_le16(boot, 510) != 0xAA55 || std::memcmp(boot + 3, "EXFAT   ", 8) != 0) {
    log_msg(LOG_ERROR, "Not an exFAT boot sector.\n");
    return -1;
  }
  exfat_volume *v = new exfat_volume();
  if (!exfat_volume_init(v, boot)) {
    log_msg(LOG_ERROR, "exFAT: bad sector or cluster size (shifts %u and %u).\n", boot[108], boot[109]);
    delete v;
    return -1;
  }
  v->tz_offset = tz;
  std::strcpy(ctx->current_directory, "/");
  // exfat_list_dir takes any number below 2 as the root directory.
  ctx->current_inode = 0;
  ctx->verbose = 0;
  ctx->list_flags = LIST_FLAG_DELETED;
  ctx->capabilities = 1;
  ctx->get_dir = exfat_list_dir;
  ctx->copy_file = exfat_copy;
  ctx->copy_to_memory = exfat_copy_to_memory;
  ctx->close_dir = exfat_close;
  ctx->private_data = v;
  return 0;
}

// Entries are 4 bytes, read by whole disk sectors. With 512-byte sectors, cluster 1000 is entry
// 104 of FAT sector 7, at byte 416. The last sector is kept, so walking a chain within it costs
// one read.
uint32_t exfat_get_next_cluster(disk *d, const partition *p, exfat_volume *v, uint32_t cluster) {
  const uint32_t ss = d->sector_size != 0 ? d->sector_size : 512;
  const uint32_t per_sector = ss / 4;
  const uint64_t offset =
      p->part_offset + ((uint64_t)v->fat_offset << v->sector_shift) + (uint64_t)(cluster / per_sector) * ss;
  if (!(v->fat_window_valid && v->fat_window_offset == offset && v->fat_window.size() == ss)) {
    v->fat_window.resize(ss);
    // Cleared before the read, which may overwrite the window and then fail; stale bytes must not
    // pass for the old sector.
    v->fat_window_valid = false;
    if (d->pread(d, v->fat_window.data(), ss, offset) != (int)ss) {
      log_msg(LOG_ERROR, "exfat_get_next_cluster read error\n");
      return 0;
    }
    v->fat_window_offset = offset;
    v->fat_window_valid = true;
  }
  return read_le32(v->fat_window.data(), (size_t)(cluster % per_sector) * 4);
}

namespace {

// Finds the allocation bitmap in the root directory's first cluster and lists its clusters along
// the FAT; a link that is not there (0 or out of range) is taken as the next cluster in order.
void exfat_find_bitmap(disk *d, const partition *p, exfat_volume *v) {
  // Set before anything can fail, so an unsuccessful search is not repeated for each cluster asked
  // about.
  v->bitmap_looked_up = true;
  if (!exfat_cluster_in_range(v, v->root_cluster))
    return;
  std::vector<uint8_t> root(v->cluster_size);
  if (d->pread(d, root.data(), v->cluster_size, exfat_cluster_offset(p, v, v->root_cluster)) != (int)v->cluster_size)
    return;
  uint32_t first = 0;
  for (size_t at = 0; at + 32 <= root.size(); at += 32)
    if (root[at] == 0x81) {
      first = read_le32(root.data(), at + 20);
      break;
    }
  // One bit per cluster, rounded up: 100000 clusters need 12500 bytes, which take 4 clusters of
  // 4096 bytes.
  const uint64_t bytes = ((uint64_t)v->cluster_count + 7) / 8;
  const uint64_t count = (bytes + v->cluster_size - 1) / v->cluster_size;
  uint32_t c = first;
  for (uint64_t i = 0; i < count && exfat_cluster_in_range(v, c); i++) {
    v->bitmap_clusters.push_back(c);
    const uint32_t next = exfat_get_next_cluster(d, p, v, c);
    c = exfat_cluster_in_range(v, next) ? next : c + 1;
  }
  // An incomplete list is dropped, because exfat_cluster_used indexes it by position without a
  // further check.
  if (v->bitmap_clusters.size() < count)
    v->bitmap_clusters.clear();
}

} // namespace

int exfat_cluster_used(disk *d, const partition *p, exfat_volume *v, uint32_t cluster) {
  if (!v->bitmap_looked_up)
    exfat_find_bitmap(d, p, v);
  if (v->bitmap_clusters.empty() || !exfat_cluster_in_range(v, cluster))
    return -1;
  constexpr unsigned WINDOW = 512;
  // Bit 0 of the bitmap stands for cluster 2. For cluster 10002 and 4096-byte clusters, bit 10000
  // is in byte 1250 of the first bitmap cluster; the window starts at 1024, and the answer is bit
  // 0 of its byte 226.
  const uint64_t byte = (uint64_t)(cluster - 2) / 8;
  const uint32_t in_cluster = (uint32_t)(byte % v->cluster_size);
  const uint64_t offset = exfat_cluster_offset(p, v, v->bitmap_clusters[(size_t)(byte / v->cluster_size)]) +
                          in_cluster / WINDOW * WINDOW;
  if (!(v->bitmap_window_valid && v->bitmap_window_offset == offset)) {
    v->bitmap_window.resize(WINDOW);
    v->bitmap_window_valid = false;
    if (d->pread(d, v->bitmap_window.data(), WINDOW, offset) != (int)WINDOW)
      return -1;
    v->bitmap_window_offset = offset;
    v->bitmap_window_valid = true;
  }
  return (v->bitmap_window[in_cluster % WINDOW] >> ((cluster - 2) % 8)) & 1;
}
