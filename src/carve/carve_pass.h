// The carving pass: one walk over a session's search space, block by block, recognising headers
// through its index, following each file with its data check and appending every finished candidate
// to its result list. Nothing is written: candidates are read back from the disk by carve_output.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "carve/format_registry.h"
#include "carve/search_space.h"
#include "disk/disk.h"
#include "partition/partition.h"

struct carve_session;

// Parameters and state of a carving run. run_flag and progress_offset are the scan job's handles on a
// running pass: other threads write run_flag (1 run, 0 pause, negative stop) and read
// progress_offset, without a lock.
struct carve_params_t {
  struct disk *disk;
  const struct partition *partition;
  uint32_t blocksize;    // 0 = settle it (cluster size or detection)
  unsigned pass;         // 0 in a deep scan
  int status;            // carve_status
  int64_t real_start_time;
  const char *export_dir; // folder the export writer writes under (not owned)
  unsigned file_nbr;     // files started in this pass
  format_stats_t *stats; // valid while the pass runs
  std::atomic<uint64_t> progress_offset{UINT64_MAX}; // all ones = not reported yet
  std::atomic<int> run_flag{1};
  // Where the block-size detection has come (it runs before the pass reports progress_offset);
  // all ones while it has not started.
  std::atomic<uint64_t> detect_offset{UINT64_MAX};
  uint64_t offset;       // grid offset: block starts are disk offsets = offset mod blocksize
  // The loop stops by itself at the first block at or past this disk offset, as if a stop had been
  // requested (all ones: never).
  uint64_t stop_offset = UINT64_MAX;
};

struct carve_options_t {
  int paranoid = 1;
  int keep_corrupted_file = 0;
  int mode_ext2 = 0;
  int expert = 0;
  int lowmem = 0;
  int verbose = 0;
  format_enable_t *list = nullptr; // the enable list; null = the session's
};

constexpr uint64_t PROGRESS_UNSET = UINT64_MAX;

// The file systems' used-space removal (kept out of this library: the session holds them as its
// fs_hooks). Each takes the used ranges out of the search space it is given, under the list's lock,
// and returns the cluster size in bytes, or 0 when it cannot read its file system.
using used_space_remover = unsigned (*)(list_search_space *space, struct disk *d, const struct partition *p);
struct carve_fs_hooks {
  used_space_remover fat;   // FAT12, FAT16, FAT32
  used_space_remover exfat; // exFAT
  used_space_remover ntfs;  // NTFS
};

// The pass driver over params->disk and params->partition: builds the stats and the session's index
// from options->list (null: the session's enable list), settles the session's search space and the
// block grid, carves into the session's result list, logs the summary and frees the search space,
// the stats and the index. Returns 0.
// A pass stopped inside its loop leaves session->pass_state PASS_STOPPED, resume_offset and, in
// stopped_space, the ranges it still had to search (the blocks of the file it was carving given
// back: that file is carved again from its header). A session marked resuming continues such a
// pass: its search space is stopped_space, params->blocksize, offset and file_nbr are the stopped
// pass's, and the loop starts at resume_offset; the used-space removal and the block-size detection
// do not run again.
int carve_pass(carve_session *session, carve_params_t *params, carve_options_t *options);
// Sets the disk and partition of params and runs carve_pass.
int carve_partition(carve_session *session, struct disk *d, const struct partition *p, carve_params_t *params,
                    carve_options_t *options);

// True for a FAT volume: kind FAT12/16/32 or a FAT system indicator in a PC table.
bool partition_is_fat(const struct partition *p);
// Whether the header search runs at the block at block (512 readable bytes before it), given the file
// being carved: not inside a format's header gap, not at a tar member header inside a tar.
bool header_search_allowed(const carve_record_t *current, const uint8_t *block);

// The block-size detection pass: walks the session's search space sector by sector with safe
// header checks, tagging the runs where headers start, until 10 headers or the end. Returns the
// headers found.
unsigned carve_detect_headers(carve_session *session, carve_params_t *params);
