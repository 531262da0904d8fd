// The directory-listing framework: found files, the directory context with its operations, the
// recursive walk and the file-system stage.
#pragma once

#include <atomic>

#include <cstdint>
#include <cstdio>

#include "disk/disk.h"
#include "partition/partition.h"

struct list_search_space;

struct file_entry {
  file_entry *prev;
  file_entry *next;
  char *name;            // bare name in a directory listing; full path from "/" in found_files
  uint32_t inode;        // FAT/exFAT: first cluster; NTFS: MFT record number
  uint32_t mode;         // 0x4000 directory, 0x8000 regular file, plus permission bits
  uint32_t uid;
  uint32_t gid;
  uint64_t size;
  int64_t atime;
  int64_t mtime;
  int64_t ctime;
  uint32_t entry_status; // bit 0: deleted
};

// A doubly linked list of file_entry; head and tail for appending at the end.
struct file_list {
  file_entry *head;
  file_entry *tail;
};

constexpr uint32_t FILE_STATUS_DELETED = 1;
constexpr uint32_t LIST_FLAG_DELETED = 1;
constexpr uint32_t LIST_FLAG_FAT12 = 2;
constexpr uint32_t LIST_FLAG_FAT16 = 4;
constexpr uint32_t LIST_FLAG_NTFS_STREAMS = 16;

inline bool entry_is_dir(const file_entry *e) { return (e->mode & 0xF000) == 0x4000; }

// Code page of FAT 8.3 names unless a setting chooses another: GBK, as Simplified Chinese Windows
// writes them.
constexpr int OEM_CODEPAGE_DEFAULT = 936;
// How far the file-system stage has come, read by other threads while it runs (the scan's status
// line). files counts the entries with data appended to found_files; done and total count the MFT
// records of the NTFS record scan (total 0 while unknown).
struct fs_stage_progress {
  std::atomic<uint64_t> files{0};
  std::atomic<uint64_t> done{0};
  std::atomic<uint64_t> total{0};
};

struct dir_context {
  char current_directory[1024];
  uint32_t current_inode;
  int verbose;
  uint32_t list_flags;
  uint32_t deleted_only;
  uint32_t capabilities;
  int (*get_dir)(disk *d, const partition *p, dir_context *ctx, uint32_t inode, file_list *list);
  int (*copy_file)(disk *d, const partition *p, dir_context *ctx, const file_entry *entry);
  int (*copy_to_memory)(disk *d, const partition *p, dir_context *ctx, const file_entry *entry, void *buffer);
  void (*close_dir)(dir_context *ctx);
  const char *local_dir;  // not owned: output folder of copy_file, no trailing "/"
  int oem_codepage;       // code page of FAT 8.3 names (936, 437 or 850); 0 = the default, 936
  file_list *found_files; // where the walk and the NTFS record scan append
  fs_stage_progress *progress; // null, or where the walk and the record scan report (not owned)
  void *private_data;     // owned by the open file system
  int output_errno;       // errno of the last output file that could not be created, written or closed
};

// List helpers.
file_entry *new_file_entry();                       // zero-filled
void file_list_append(file_list *list, file_entry *e);
void free_file_entry(file_entry *e);                // the entry and its name
void free_file_list(file_list *list);               // every entry; the list becomes empty

// Framework.
void filesystem_stage(disk *d, const partition *p, dir_context *ctx);
int open_and_walk(disk *d, const partition *p, dir_context *ctx);
int open_dir_context(disk *d, const partition *p, dir_context *ctx);
int dir_partition(disk *d, const partition *p, dir_context *ctx, uint32_t inode);
char *join_path(const char *dir, const char *name);            // caller frees
FILE *create_output_file(const char *local_dir, const char *name, char **path_used);
char *make_dirs(const char *path);                              // caller frees
// The output file of copy_file: local_dir + the last component of the entry's name (from its last
// "/") as one safe component, so the file always lands in local_dir. Logs "Can't create file" with
// the reason and gives no file when it cannot be created (ctx->output_errno gets the errno); *path_used
// is set either way and the caller frees it.
FILE *open_entry_output(dir_context *ctx, const file_entry *entry, char **path_used);
// Ends a copy_file output: write_errno is the errno of a failed write (0 when every write went
// through). A failed write or close is logged with its reason, goes to ctx->output_errno, and the
// partial file is removed. 0, or -1.
int close_entry_output(dir_context *ctx, FILE *out, const char *path, int write_errno);
int compare_entries(const file_entry *a, const file_entry *b);
void sort_entries(file_list *list);
// NTFS kind, or a PC-table partition of type 0x07/0x17 that is not exFAT.
bool is_ntfs_like(const partition *p);

// The listers (FAT, exFAT, NTFS): open fills ctx; 0 = open, -1 = damaged.
int fat_open(disk *d, const partition *p, dir_context *ctx);
int exfat_open(disk *d, const partition *p, dir_context *ctx);
int ntfs_open(disk *d, const partition *p, dir_context *ctx);
// The NTFS deleted-record scan into ctx->found_files; returns the NTFS open result.
int ntfs_record_scan(disk *d, const partition *p, dir_context *ctx);
// Record copies of NTFS-like partitions (export and preview): 0, or -2.
int undelete_record_to_dir(dir_context *ctx, uint32_t record);
int undelete_record_to_memory(void *buffer, uint64_t buffer_size, dir_context *ctx, uint32_t record);

// Used-space removal from a search space (each range under the list's lock); each returns the
// cluster size in bytes, or 0.
unsigned fat_remove_used_space(list_search_space *space, disk *d, const partition *p);
unsigned exfat_remove_used_space(list_search_space *space, const partition *p, disk *d);
unsigned ntfs_remove_used_space(list_search_space *space, disk *d, const partition *p);
