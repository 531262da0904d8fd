// The carving pass: one walk over the search space, block by block, recognising headers through the
// index, following each file with its data check and appending every finished candidate to
// result_list. Nothing is written: candidates are read back from the disk by carve_output.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "carve/format_registry.h"
#include "carve/search_space.h"
#include "disk/disk.h"
#include "partition/partition.h"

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
  uint64_t offset;       // grid offset: block starts are disk offsets = offset mod blocksize
};

struct carve_options_t {
  int paranoid = 1;
  int keep_corrupted_file = 0;
  int mode_ext2 = 0;
  int expert = 0;
  int lowmem = 0;
  int verbose = 0;
  format_enable_t *list = nullptr; // the enable list
};

constexpr uint64_t PROGRESS_UNSET = UINT64_MAX;

// The file systems' used-space removal (kept out of this library: the caller installs them). Each
// takes the used ranges out of the program-wide search_space and returns the cluster size in
// bytes, or 0 when it cannot read its file system.
using used_space_remover = unsigned (*)(struct disk *d, const struct partition *p);
struct carve_fs_hooks {
  used_space_remover fat;   // FAT12, FAT16, FAT32
  used_space_remover exfat; // exFAT
  used_space_remover ntfs;  // NTFS
};
// Installs the hooks (copied); null removes them. A kind without a hook carves its whole partition.
void carve_set_fs_hooks(const carve_fs_hooks *hooks);

// The pass driver over params->disk and params->partition: builds the stats and the index from
// options->list, settles the search space and the block grid, carves, logs the summary and frees
// the search space, the stats and the index. Returns 0.
int carve_pass(carve_params_t *params, carve_options_t *options);
// Sets the disk and partition of params and runs carve_pass.
int carve_partition(struct disk *d, const struct partition *p, carve_params_t *params, carve_options_t *options);

// True for a FAT volume: kind FAT12/16/32 or a FAT system indicator in a PC table.
bool partition_is_fat(const struct partition *p);

// The block-size detection pass: walks the search space sector by sector with safe header checks,
// tagging the runs where headers start, until 10 headers or the end. Returns the headers found.
unsigned carve_detect_headers(carve_params_t *params);
