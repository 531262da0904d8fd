// Times the file-system stage of one NTFS image, as the scan runs it: the deleted-record scan, then
// the directory walk, through the disk object's read cache.
//
//   ntfs_list_volume IMAGE [ROUNDS]   (built and run by bench/ntfs_listing.sh)
//
// Prints the entries found (live and deleted) and the best wall time of the rounds.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "disk/disk.h"
#include "fs/dir.h"
#include "partition/partition.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s IMAGE [ROUNDS]\n", argv[0]);
    return 1;
  }
  const int rounds = argc > 2 ? atoi(argv[2]) : 3;
  double best = 1e30;
  unsigned long live = 0, deleted = 0;
  for (int round = 0; round < rounds; round++) {
    disk *raw = disk_open_path(argv[1], DISK_ACCESS_IMAGE);
    if (raw == nullptr) {
      fprintf(stderr, "cannot open %s\n", argv[1]);
      return 1;
    }
    disk *d = open_cached(raw, DISK_CACHE_READAHEAD_32K);
    partition *p = new_partition(&arch_none);
    p->part_offset = 0;
    p->part_size = d->disk_size;
    p->upart_type = UP_NTFS;
    dir_context ctx{};
    file_list found{};
    ctx.found_files = &found;
    const auto start = std::chrono::steady_clock::now();
    filesystem_stage(d, p, &ctx);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = seconds < best ? seconds : best;
    live = deleted = 0;
    for (const file_entry *e = found.head; e != nullptr; e = e->next)
      (e->entry_status & FILE_STATUS_DELETED ? deleted : live)++;
    if (ctx.close_dir != nullptr)
      ctx.close_dir(&ctx);
    free_file_list(&found);
    free_partition(p);
    d->close(d);
  }
  printf("entries %lu live %lu deleted %lu seconds %.3f\n", live + deleted, live, deleted, best);
  return 0;
}
