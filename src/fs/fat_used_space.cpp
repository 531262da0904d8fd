// What a FAT volume takes out of the deep search: its system area (boot sectors, FATs and the
// FAT12/16 root directory). The data area stays in the search space as a whole.
#include <mutex>
#include <vector>

#include "carve/search_space.h"
#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "fs/fat.h"

namespace {

// The range passed on ends at the last byte of the area, hence the - 1: 16896 bytes remove
// relative offsets 0 to 16895. A zero length has to return early, or the end would fall before the
// start.
void remove_system_area(list_search_space *space, const partition *p, uint64_t data_start_bytes) {
  if (data_start_bytes == 0)
    return;
  // The lock is taken here, so callers must not already hold it.
  std::lock_guard<std::mutex> guard(space->lock);
  search_space_remove(space, p->part_offset, p->part_offset + data_start_bytes - 1);
}

} // namespace

unsigned fat12_remove_used_space(list_search_space *space, disk *, const partition *p, uint64_t data_start_bytes) {
  log_msg(LOG_TRACE, "fat12_remove_used_space\n");
  remove_system_area(space, p, data_start_bytes);
  return 0;
}

unsigned fat16_remove_used_space(list_search_space *space, disk *, const partition *p, uint64_t data_start_bytes) {
  log_msg(LOG_TRACE, "fat16_remove_used_space\n");
  remove_system_area(space, p, data_start_bytes);
  return 0;
}

unsigned fat32_remove_used_space(list_search_space *space, disk *, const partition *p, uint64_t data_start_bytes) {
  log_msg(LOG_TRACE, "fat32_remove_used_space\n");
  remove_system_area(space, p, data_start_bytes);
  return 0;
}

// Returns the cluster size in bytes, or 0 when the read fails or the boot sector gives no sector
// size. An unknown FAT type removes nothing but still returns the cluster size.
unsigned fat_remove_used_space(list_search_space *space, disk *d, const partition *p) {
  const unsigned ss = d->sector_size != 0 ? d->sector_size : 512;
  // At least 512 zeroed bytes, since fat_volume_init expects a whole boot sector even when three
  // disk sectors are shorter: 128-byte sectors fill only 384.
  std::vector<uint8_t> boot(3 * ss > 512 ? 3 * ss : 512, 0);
  if (d->pread(d, boot.data(), 3 * ss, p->part_offset) != (int)(3 * ss))
    return 0;
  fat_volume v;
  fat_volume_init(&v, boot.data(), p->upart_type);
  if (v.bytes_per_sector == 0)
    return 0;
  // data_start counts the volume's own sectors, so it is scaled by their size and not by the
  // disk's ss.
  const uint64_t data_start_bytes = v.data_start * v.bytes_per_sector;
  switch (p->upart_type) {
  case UP_FAT12:
    fat12_remove_used_space(space, d, p, data_start_bytes);
    break;
  case UP_FAT16:
    fat16_remove_used_space(space, d, p, data_start_bytes);
    break;
  case UP_FAT32:
    fat32_remove_used_space(space, d, p, data_start_bytes);
    break;
  default:
    break;
  }
  return v.cluster_size;
}
