// Opening a FAT12/16/32 volume for listing and copying.
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "fs/fat.h"

// Works only on the bytes in boot and never touches the disk, so it serves both fat_open and the
// short-lived volume in fat_remove_used_space. Zero sector or cluster sizes are accepted and give
// zero clusters instead of a division by zero.
void fat_volume_init(fat_volume *v, const uint8_t *boot, int kind) {
  std::memcpy(v->boot, boot, sizeof(v->boot));
  v->kind = kind;
  v->bytes_per_sector = read_le16(boot, 11);
  v->sectors_per_cluster = boot[13];
  v->reserved = read_le16(boot, 14);
  v->fats = boot[16];
  v->root_entries = read_le16(boot, 17);
  // The 16-bit count wins when it is non-zero; zero means the count is in the 32-bit field. The
  // FAT size below follows the same rule.
  v->total_sectors = read_le16(boot, 19) != 0 ? read_le16(boot, 19) : read_le32(boot, 32);
  v->sectors_per_fat = read_le16(boot, 22) != 0 ? read_le16(boot, 22) : read_le32(boot, 36);
  v->root_cluster = read_le32(boot, 44);
  // Every sector count of a FAT volume is in its own sectors (bytes per sector of the boot sector).
  v->root_dir_sectors =
      v->bytes_per_sector == 0 ? 0 : ((uint64_t)v->root_entries * 32 + v->bytes_per_sector - 1) / v->bytes_per_sector;
  // With 1 reserved sector, 2 FATs of 9 sectors and 224 root entries in 512-byte sectors (14
  // sectors), the data starts at sector 1 + 18 + 14 = 33.
  v->data_start = v->reserved + (uint64_t)v->fats * v->sectors_per_fat + v->root_dir_sectors;
  uint64_t count = 0;
  if (v->sectors_per_cluster != 0 && v->total_sectors > v->data_start)
    count = (v->total_sectors - v->data_start) / v->sectors_per_cluster;
  // FAT32 entries hold 28 bits; nothing larger can be a cluster number.
  if (count > 0x0FFFFFF5)
    count = 0x0FFFFFF5;
  v->cluster_count = (uint32_t)count;
  v->cluster_size = v->sectors_per_cluster * v->bytes_per_sector;
  // An empty, invalid window forces the first get_next_cluster call to read from the disk.
  v->fat_window.clear();
  v->fat_window_offset = 0;
  v->fat_window_valid = false;
}

bool fat_cluster_in_range(const fat_volume *v, uint64_t cluster) {
  // Numbering starts at 2, so 2847 clusters are numbered 2 to 2848. The 64-bit comparison keeps
  // oversized values from being cut down into range.
  return cluster >= 2 && cluster <= (uint64_t)v->cluster_count + 1;
}

bool fat_is_eoc(int kind, uint32_t value) {
  switch (kind) {
  case UP_FAT12:
    return (value & 0xFF8) == 0xFF8;
  case UP_FAT16:
    return (value & 0xFFF8) == 0xFFF8;
  default:
    return (value & 0x0FFFFFF8) == 0x0FFFFFF8;
  }
}

uint64_t fat_cluster_offset(const partition *p, const fat_volume *v, uint32_t cluster) {
  // The cluster must be at least 2, because the unsigned subtraction wraps below that. With
  // data_start 33, one 512-byte sector per cluster and cluster 3, the result is 34 * 512 = 17408
  // bytes past the partition start.
  return p->part_offset + (v->data_start + (uint64_t)(cluster - 2) * v->sectors_per_cluster) * v->bytes_per_sector;
}

void fat_close(dir_context *ctx) {
  delete static_cast<fat_volume *>(ctx->private_data);
  ctx->private_data = nullptr;
}

// The context is changed only after the boot sector has been read, so a failed open leaves it as
// it was.
int fat_open(disk *d, const partition *p, dir_context *ctx) {
  uint8_t boot[512];
  if (d->pread(d, boot, sizeof(boot), p->part_offset) != (int)sizeof(boot)) {
    log_msg(LOG_ERROR, "Can't read FAT boot sector.\n");
    return -1;
  }
  fat_volume *v = new fat_volume();
  fat_volume_init(v, boot, p->upart_type);
  v->tz_offset = fat_local_tz_offset();

  std::strcpy(ctx->current_directory, "/");
  ctx->current_inode = 0;
  ctx->verbose = 0;
  ctx->capabilities = 1;
  ctx->list_flags = LIST_FLAG_DELETED;
  if (p->upart_type == UP_FAT12)
    ctx->list_flags |= LIST_FLAG_FAT12;
  else if (p->upart_type == UP_FAT16)
    ctx->list_flags |= LIST_FLAG_FAT16;
  ctx->get_dir = fat_list_dir;
  ctx->copy_file = fat_copy;
  ctx->copy_to_memory = fat_copy_to_memory;
  ctx->close_dir = fat_close;
  // The context owns the volume from here on; fat_close deletes it.
  ctx->private_data = v;
  return 0;
}
