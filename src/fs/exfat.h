// exFAT listing, copy and used space: the pieces below the dir_context operations.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "fs/dir.h"

// What a Stream Extension entry says about a file's or directory's data.
struct exfat_stream_info {
  uint64_t data_length;
  uint8_t flags;        // bit 1: the clusters are contiguous and the FAT holds no chain for them
  bool deleted;
};
constexpr uint8_t EXFAT_FLAG_NO_FAT_CHAIN = 0x02;

// The state of an open exFAT volume.
struct exfat_volume {
  uint8_t boot[512];
  uint32_t fat_offset;          // sectors
  uint32_t heap_offset;         // sectors
  uint32_t cluster_count;       // valid cluster numbers are 2 .. cluster_count + 1
  uint32_t root_cluster;
  uint8_t sector_shift;
  uint8_t cluster_shift;        // sectors per cluster, as a shift
  uint32_t cluster_size;
  int64_t tz_offset;
  // Stream data of every entry set parsed so far, by first cluster: contiguous files and
  // directories have no FAT chain, so their length and flag are what tells where their data ends.
  std::unordered_map<uint32_t, exfat_stream_info> streams;
  // The allocation bitmap, looked up on first use: its clusters in order (empty when not found),
  // and the bitmap bytes read last.
  bool bitmap_looked_up;
  std::vector<uint32_t> bitmap_clusters;
  std::vector<uint8_t> bitmap_window;
  uint64_t bitmap_window_offset;
  bool bitmap_window_valid;
  // The FAT sector read last.
  std::vector<uint8_t> fat_window;
  uint64_t fat_window_offset;
  bool fat_window_valid;
};

// Checks the boot sector and fills v; false when it is not a usable exFAT boot sector.
bool exfat_volume_init(exfat_volume *v, const uint8_t *boot);
bool exfat_cluster_in_range(const exfat_volume *v, uint64_t cluster);
uint64_t exfat_cluster_offset(const partition *p, const exfat_volume *v, uint32_t cluster);

// The 32-bit FAT entry of cluster; 0 on a read error (logged).
uint32_t exfat_get_next_cluster(disk *d, const partition *p, exfat_volume *v, uint32_t cluster);

// Whether the allocation bitmap marks cluster as used: 1 used, 0 free, -1 unknown (no bitmap, or a
// read error).
int exfat_cluster_used(disk *d, const partition *p, exfat_volume *v, uint32_t cluster);

// Whether a directory cluster reached past a lost link continues the directory: it starts with an
// entry and every entry up to the end mark (type 0) is a File, Stream Extension, File Name or vendor
// entry, in use or not, with the counts and flags of one. *ends tells whether the end mark was met.
bool exfat_dir_cluster_continues(const uint8_t *cluster, size_t size, bool *ends);

// Decodes length bytes of directory entries into list (bare names). When v is given, the stream
// data of each entry set is remembered in v->streams.
int exfat_parse_dir_entries(const uint8_t *buffer, size_t length, uint32_t list_flags, int64_t tz_offset,
                            uint32_t cluster_count, file_list *list, exfat_volume *v);

// Directory size bound: the file system's own limit of 256 MiB.
constexpr uint64_t EXFAT_DIR_MAX_BYTES = 256ull << 20;

// The dir_context operations.
int exfat_list_dir(disk *d, const partition *p, dir_context *ctx, uint32_t cluster, file_list *list);
int exfat_copy(disk *d, const partition *p, dir_context *ctx, const file_entry *entry);
int exfat_copy_to_memory(disk *d, const partition *p, dir_context *ctx, const file_entry *entry, void *buffer);
void exfat_close(dir_context *ctx);
