// Shared state of the NTFS sources: the device glue over a disk, the private data of an open NTFS
// context, and the record source over a mounted volume.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "fs/dir.h"
#include "fs/ntfs_lib.h"
#include "fs/ntfs_record.h"

// Large blocks of the volume kept in memory for the library's reads. The library reads one MFT
// record or index block at a time, in the order of the folders it walks, so neighbouring records are
// asked for far apart in time; reading them again each time costs far more than the listing itself.
// Blocks are read whole through the disk object; the least recently used one makes room.
struct ntfs_block_cache {
  static constexpr uint64_t BLOCK_BYTES = 64 * 1024;
  static constexpr size_t MAX_BLOCKS = 1024; // 64 MiB
  struct block {
    uint64_t index;
    uint64_t last_use;
    uint64_t size;                    // bytes of the block inside the partition
    std::unique_ptr<uint8_t[]> bytes; // BLOCK_BYTES, left uninitialised: a read fills it
  };
  std::vector<block> blocks;
  std::unordered_map<uint64_t, size_t> where; // block index -> position in blocks
  uint64_t clock = 0;
};

// The library device's private data: reads go to the disk at part_offset + position.
struct ntfs_glue {
  disk *d;
  partition part;      // a copy: the device may outlive the caller's record
  uint64_t position;   // bytes from the partition start
  ntfs_block_cache cache;
};

int ntfs_device_vellumar_io_open(struct ntfs_device *dev, int flags);
int ntfs_device_vellumar_io_close(struct ntfs_device *dev);
s64 ntfs_device_vellumar_io_seek(struct ntfs_device *dev, s64 offset, int whence);
s64 ntfs_device_vellumar_io_read(struct ntfs_device *dev, void *buf, s64 count);
s64 ntfs_device_vellumar_io_write(struct ntfs_device *dev, const void *buf, s64 count);
s64 ntfs_device_vellumar_io_pread(struct ntfs_device *dev, void *buf, s64 count, s64 offset);
s64 ntfs_device_vellumar_io_pwrite(struct ntfs_device *dev, const void *buf, s64 count, s64 offset);
int ntfs_device_vellumar_io_sync(struct ntfs_device *dev);
int ntfs_device_vellumar_io_stat(struct ntfs_device *dev, struct stat *buf);
int ntfs_device_vellumar_io_ioctl(struct ntfs_device *dev, unsigned long request, void *argp);
extern struct ntfs_device_operations ntfs_device_vellumar_io_ops;

// One 512-byte window of the cluster bitmap, covering 4096 clusters.
struct ntfs_bitmap_window {
  bool valid;
  uint64_t first_cluster;
  uint8_t bytes[512];
};

// Private data of an open NTFS context.
struct ntfs_private {
  file_list *list;       // output list of the running ntfs_dir
  ntfs_volume *vol;
  ntfs_glue *glue;
  dir_context *ctx;
  ntfs_bitmap_window window;
};

// The context's operations.
int ntfs_dir(disk *d, const partition *p, dir_context *ctx, uint32_t inode, file_list *list);
int ntfs_copy(disk *d, const partition *p, dir_context *ctx, const file_entry *entry);
// The directory reader's callback: appends the entries of one directory entry to the running list.
int ntfs_td_list_entry(void *dirent, const ntfschar *name, const int name_len, const int name_type,
                       const s64 pos, const MFT_REF mref, const unsigned dt_type);

// Mounts the partition read-only through the glue; null when the volume cannot be mounted.
ntfs_private *ntfs_mount_partition(disk *d, const partition *p);
// Unmounts and frees everything of priv.
void ntfs_unmount_private(ntfs_private *priv);
// The context's close operation.
void ntfs_close_dir(dir_context *ctx);
// The private data of ctx when ctx holds an open NTFS volume, else null.
ntfs_private *ntfs_private_of(dir_context *ctx);

// Non-zero when the cluster's bit is set in $Bitmap, 0 when free, -1 on error. Reads go through
// the 4096-cluster window of priv.
int cluster_in_use(ntfs_private *priv, uint64_t cluster);
// A record source over the mounted volume of priv.
ntfs_record_source ntfs_volume_source(ntfs_private *priv);

// The deleted-record scan of a mounted volume into list.
void scan(ntfs_private *priv, file_list *list, fs_stage_progress *progress = nullptr);
