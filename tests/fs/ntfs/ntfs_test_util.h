// Helpers of the NTFS tests: an open image with its partition and a stage run over it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "disk/disk.h"
#include "disk/engine_log.h"
#include "fs/dir.h"
#include "partition/partition.h"
#include "support/log_capture.h"

// The NTFS tests capture the log with every level on.
struct ntfs_log_capture : log_capture {
  ntfs_log_capture() : log_capture(LOG_ALL_LEVELS) {}
};


// A context over one partition of a disk, with its found files; closes everything at the end.
struct ntfs_run_context {
  disk *d = nullptr;
  partition *p = nullptr;
  dir_context ctx{};
  file_list found{};

  // Takes ownership of d and p.
  ntfs_run_context(disk *disk_, partition *part) : d(disk_), p(part) { ctx.found_files = &found; }
  ~ntfs_run_context() {
    if (ctx.close_dir != nullptr && ctx.private_data != nullptr)
      ctx.close_dir(&ctx);
    free_file_list(&found);
    if (p != nullptr)
      free_partition(p);
    if (d != nullptr)
      d->close(d);
  }
  void stage(uint32_t deleted_only) {
    ctx.deleted_only = deleted_only;
    filesystem_stage(d, p, &ctx);
  }
};

// Opens an image file read-only through the read cache, as the scan does.
disk *open_image(const std::string &path);
