// FAT12/16/32 listing, copy and used space: the pieces below the dir_context operations, and the
// name and time helpers that exFAT shares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fs/dir.h"

// The geometry of an open FAT volume, derived once from its boot sector.
struct fat_volume {
  uint8_t boot[512];
  int kind;                      // UP_FAT12, UP_FAT16 or UP_FAT32 (from the partition record)
  uint32_t bytes_per_sector;
  uint32_t sectors_per_cluster;
  uint32_t reserved;             // sectors before the first FAT
  uint32_t fats;
  uint32_t root_entries;         // FAT12/16 fixed root directory
  uint64_t total_sectors;
  uint64_t sectors_per_fat;
  uint32_t root_cluster;         // FAT32
  uint64_t root_dir_sectors;
  uint64_t data_start;           // first sector of cluster 2
  uint32_t cluster_count;        // data clusters: valid numbers are 2 .. cluster_count + 1
  uint32_t cluster_size;         // bytes
  int64_t tz_offset;             // added to FAT local times
  // The FAT bytes read last (one or two device sectors), so that walks along a chain or over
  // neighbouring entries do not go back to the disk for every step.
  std::vector<uint8_t> fat_window;
  uint64_t fat_window_offset;
  bool fat_window_valid;
};

// Fills v from a boot sector; kind is the FAT width.
void fat_volume_init(fat_volume *v, const uint8_t *boot, int kind);
bool fat_cluster_in_range(const fat_volume *v, uint64_t cluster);
bool fat_is_eoc(int kind, uint32_t value);
// Byte position of a cluster on the disk.
uint64_t fat_cluster_offset(const partition *p, const fat_volume *v, uint32_t cluster);

// FAT entry of cluster (FAT32 masked to 28 bits) from the first FAT; 0 on a read error or an
// unknown kind (both logged).
uint32_t get_next_cluster(disk *d, const partition *p, fat_volume *v, uint32_t cluster);

// The fixed root directory of FAT12/16, parsed into list.
int fat1x_rootdir(disk *d, const partition *p, dir_context *ctx, file_list *list);
// Decodes length bytes of directory entries into list (bare names). flags are list_flags; 8.3 names
// are read in codepage (0 = OEM_CODEPAGE_DEFAULT).
int fat_parse_dir_entries(const uint8_t *buffer, size_t length, uint32_t flags, int64_t tz_offset, file_list *list,
                          int codepage = 0);

// Whether a directory cluster reached past a lost link continues the directory: it starts with an
// entry and every entry up to the end mark (first byte 0) is a long-name piece or a short entry,
// live or deleted, with the attribute, case and name bytes of one, and none is "." or "..". *ends
// tells whether the end mark was met.
bool fat_dir_cluster_continues(const uint8_t *cluster, size_t size, bool *ends);

// Directory size bound: the file system's own limit of 65,536 entries.
constexpr uint32_t FAT_DIR_MAX_BYTES = 65536 * 32;

// The dir_context operations.
int fat_list_dir(disk *d, const partition *p, dir_context *ctx, uint32_t cluster, file_list *list);
int fat_copy(disk *d, const partition *p, dir_context *ctx, const file_entry *entry);
int fat_copy_to_memory(disk *d, const partition *p, dir_context *ctx, const file_entry *entry, void *buffer);
void fat_close(dir_context *ctx);

unsigned fat12_remove_used_space(list_search_space *space, disk *d, const partition *p, uint64_t data_start_bytes);
unsigned fat16_remove_used_space(list_search_space *space, disk *d, const partition *p, uint64_t data_start_bytes);
unsigned fat32_remove_used_space(list_search_space *space, disk *d, const partition *p, uint64_t data_start_bytes);

// DOS date and time (local) to seconds since 1970, plus tz_offset.
int64_t fat_time_to_unix(uint16_t date, uint16_t time, int64_t tz_offset);
// Seconds west of UTC now, less 3600 while daylight saving time is in force.
int64_t fat_local_tz_offset();

// The OEM code pages 8.3 names can be read in: 936 (GBK, the default), 437 and 850.
bool oem_codepage_supported(int codepage);
// Bytes in an OEM code page to UTF-8. Nothing is lost: a byte the code page cannot decode (one that is
// not a character alone nor the start of a two-byte character) becomes "%XX", two upper-case hex
// digits, as export_safe_component escapes unsafe bytes; so that the result stays one-to-one, a "%"
// in the text that is followed by the digits of such an escape (80 to FF) becomes "%25". With
// lower_ascii, ASCII capitals come out in lower case. A code page that is not supported (or that the
// system's converter cannot open) decodes ASCII and escapes every other byte.
std::string oem_to_utf8(const uint8_t *bytes, size_t count, int codepage, bool lower_ascii = false);
// The 8.3 name of a directory entry as UTF-8: the name bytes up to the first space, then "." and the
// extension bytes up to a space unless the extension is blank, each part decoded in codepage; bits
// 0x08 and 0x10 of byte 12 ask for a lower-case name and extension (ASCII letters only). A first
// byte 0x05 stands for 0xE5. deleted_first, when not 0, replaces the first name byte (the deletion
// mark): in a code page of two-byte characters, when the byte after it is not ASCII and the rest of
// the name decodes cleanly without it, that byte was the second half of the lost character and goes
// with it.
std::string fat_short_name_utf8(const uint8_t *entry, int codepage, char deleted_first = 0);

// UTF-16 code units to UTF-8; stops at the first 0 unit or after count units. Surrogate pairs
// become one character; an unpaired surrogate becomes U+FFFD. The result is cut to at most max_bytes
// at a character boundary.
std::string utf16_to_utf8(const uint16_t *units, size_t count, size_t max_bytes);
