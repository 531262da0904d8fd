// The disk object: every byte the engine reads goes through one of these.
//
// A back end fills the record when it opens a device or image; the sector-alignment layer and the
// read cache sit on top by installing their own operations. Every operation runs under the disk's
// lock, so the bounce buffers and cache slots are never used by two threads at once.
#pragma once

#include <cstdint>
#include <mutex>

struct arch_ops;

struct disk_geometry {
  uint32_t cylinders;
  uint32_t heads;            // per cylinder
  uint32_t sectors;          // per track
  uint32_t bytes_per_sector;
};

// Open mode bits (access_mode).
enum : int {
  DISK_ACCESS_WRITE = 2,     // opened read-write
  DISK_ACCESS_IMAGE = 8,     // image file chosen by the user (read-only)
};

// Cache mode bits of list_disks / open_cached.
enum : int {
  DISK_LIST_VOLUMES = 1,
  DISK_LIST_PHYSICAL = 4,    // also: read-ahead of 8 KiB in open_cached
  DISK_CACHE_READAHEAD_32K = 8,
};

struct disk {
  char description_text[128];
  char short_description_text[128];
  disk_geometry geometry;
  uint64_t disk_size;        // size used by the engine
  char *device;              // owned: the path that was opened
  char *model;               // owned, may be null
  char *serial_no;           // owned, may be null
  char *firmware_rev;        // owned, may be null
  const char *(*describe)(disk *d);
  const char *(*describe_short)(disk *d);
  int (*pread)(disk *d, void *buffer, unsigned count, uint64_t offset);
  int (*pwrite)(disk *d, const void *buffer, unsigned count, uint64_t offset);
  int (*flush)(disk *d);
  void (*close)(disk *d);
  const arch_ops *arch;
  const arch_ops *detected_arch;
  void *backend_data;        // owned by the back end
  uint64_t real_size;        // size reported by the device or file
  uint8_t *read_buffer;      // bounce buffers of the alignment layer
  uint8_t *write_buffer;
  uint32_t read_buffer_size;
  uint32_t write_buffer_size;
  int written;
  int geometry_autodetect;
  int access_mode;
  int position_unit;         // 1 = sectors, 2 = cylinder/head/sector
  uint32_t sector_size;
  // 1 when the device itself reported sector_size (a block device); 0 when it is the 512 bytes taken
  // for an image file, which a volume that states its own sector size may override.
  int sector_size_from_device;

  // Raw sector-aligned operations of the back end, called by the alignment layer.
  int (*raw_pread)(disk *d, void *buffer, unsigned count, uint64_t offset);
  int (*raw_pwrite)(disk *d, const void *buffer, unsigned count, uint64_t offset);

  std::recursive_mutex lock;
};

// Creates a record in its initial state: written 0, sizes 0, no texts, position_unit 2.
disk *disk_new();
// Frees the record and everything it owns except backend_data (the back end frees that first).
void disk_free(disk *d);

// Sector-alignment layer: the pread/pwrite that back ends install. Unaligned requests go through
// the bounce buffers; aligned ones go straight to raw_pread/raw_pwrite.
int disk_aligned_pread(disk *d, void *buffer, unsigned count, uint64_t offset);
int disk_aligned_pwrite(disk *d, const void *buffer, unsigned count, uint64_t offset);
// The pwrite of a disk opened read-only: logs the refusal and returns -1.
int disk_refused_pwrite(disk *d, const void *buffer, unsigned count, uint64_t offset);

// Generic descriptions ("Drive %c: ..." for volume paths, "Disk %s ..." otherwise).
const char *disk_describe(disk *d);
const char *disk_describe_short(disk *d);

// Reconciles real_size, geometry and disk_size right after a back end opened a disk.
void fix_geometry(disk *d);

// Size text of a byte count: "%u B", "%u KB / %u KiB", ... Writes at most 32 bytes into buffer.
void size_text(char *buffer, uint64_t size);

// A read cache of 16 slots over d, which it owns from now on.
disk *open_cached(disk *d, int cache_mode);

// The list of disks.
struct disk_list {
  disk *d;
  disk_list *prev;
  disk_list *next;
};

// Appends d unless a disk with the same device string is listed (then d is closed).
disk_list *add_disk(disk_list *list, disk *d);
// Opens the physical drives (cache_mode & 4) or the volumes (cache_mode & 1) of this machine.
disk_list *list_disks(int access_mode, int cache_mode);
// Closes every disk and frees the elements.
void free_disk_list(disk_list *list);

// The platform back end's open of a path (image file or device). Null when the path cannot be
// opened or its size is unknown.
disk *disk_open_path(const char *path, int access_mode);
