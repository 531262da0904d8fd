// Lists a FAT or exFAT image with the file-system stage, as a scan does (table autodetection, the
// first partition, filesystem_stage), and prints "entries N live N deleted N seconds S" for the
// best of the given number of rounds.
//
//   fat_list_volume IMAGE [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "disk/disk.h"
#include "disk/engine_log.h"
#include "fs/dir.h"
#include "partition/partition.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fat_list_volume IMAGE [ROUNDS]\n");
    return 1;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  double best = -1;
  unsigned long entries = 0, deleted = 0;
  for (int round = 0; round < rounds; round++) {
    const auto start = std::chrono::steady_clock::now();
    disk *d = open_cached(disk_open_path(argv[1], DISK_ACCESS_IMAGE), 0);
    if (d == nullptr) {
      std::fprintf(stderr, "fat_list_volume: cannot open %s\n", argv[1]);
      return 1;
    }
    const unsigned mask = log_get_mask();
    detect_table_type(d);
    log_set_mask(mask);
    list_part *parts = d->arch->read(d, 0, 0);
    if (parts == nullptr) {
      std::fprintf(stderr, "fat_list_volume: no partition\n");
      return 1;
    }
    file_list found{nullptr, nullptr};
    dir_context ctx{};
    ctx.found_files = &found;
    filesystem_stage(d, parts->part, &ctx);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    entries = deleted = 0;
    for (const file_entry *e = found.head; e != nullptr; e = e->next) {
      entries++;
      if (e->entry_status & FILE_STATUS_DELETED)
        deleted++;
    }
    if (best < 0 || seconds < best)
      best = seconds;
    if (ctx.close_dir != nullptr)
      ctx.close_dir(&ctx);
    free_file_list(&found);
    free_partition_list(parts, 1);
    d->close(d);
  }
  std::printf("entries %lu live %lu deleted %lu seconds %.4f\n", entries, entries - deleted, deleted, best);
  return 0;
}
