// NTFS in a build without libntfs-3g: no NTFS volume opens, so its files are neither listed, scanned
// for deleted records nor copied, and its used space stays in the carving search space.
#include "fs/dir.h"

int ntfs_open(disk *, const partition *, dir_context *) { return -1; }

int ntfs_record_scan(disk *, const partition *, dir_context *) { return -1; }

int undelete_record_to_dir(dir_context *, uint32_t) { return -2; }

int undelete_record_to_memory(void *, uint64_t, dir_context *, uint32_t) { return -2; }

unsigned ntfs_remove_used_space(list_search_space *, disk *, const partition *) { return 0; }
