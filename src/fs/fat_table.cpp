// Reading entries of the first FAT.
#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "fs/fat.h"

namespace {

// Makes the bytes [offset, offset + count) of the disk available in v->fat_window, reading count
// bytes at offset when they are not there yet. false on a short read.
bool fat_window_load(disk *d, fat_volume *v, uint64_t offset, unsigned count) {
  if (v->fat_window_valid && v->fat_window_offset == offset && v->fat_window.size() == count)
    return true;
  v->fat_window.resize(count);
  v->fat_window_valid = false;
  if (d->pread(d, v->fat_window.data(), count, offset) != (int)count)
    return false;
  v->fat_window_offset = offset;
  v->fat_window_valid = true;
  return true;
}

} // namespace

uint32_t get_next_cluster(disk *d, const partition *p, fat_volume *v, uint32_t cluster) {
  const uint32_t ss = d->sector_size != 0 ? d->sector_size : 512;
  const uint64_t fat_start = p->part_offset + (uint64_t)v->reserved * v->bytes_per_sector;
  uint64_t byte;
  unsigned count = ss;
  switch (v->kind) {
  case UP_FAT12:
    byte = (uint64_t)cluster + cluster / 2;
    count = 2 * ss;
    break;
  case UP_FAT16:
    byte = (uint64_t)cluster * 2;
    break;
  case UP_FAT32:
    byte = (uint64_t)cluster * 4;
    break;
  default:
    log_msg(LOG_CRITICAL, "fat.c get_next_cluster unknown fat type\n");
    return 0;
  }
  const uint64_t sector_offset = fat_start + byte / ss * ss;
  if (!fat_window_load(d, v, sector_offset, count)) {
    log_msg(LOG_ERROR, "get_next_cluster read error\n");
    return 0;
  }
  const uint8_t *w = v->fat_window.data();
  const size_t at = (size_t)(byte % ss);
  switch (v->kind) {
  case UP_FAT12: {
    const uint16_t value = read_le16(w, at);
    return (cluster & 1) ? (uint32_t)(value >> 4) : (uint32_t)(value & 0xFFF);
  }
  case UP_FAT16:
    return read_le16(w, at);
  default:
    return read_le32(w, at) & 0x0FFFFFFF;
  }
}
