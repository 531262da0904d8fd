// kovrinta devices: the device list as the disk page builds it.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/cli.h"
#include "partition/partition.h"

int cli_devices(const cli_args &args) {
  // Mode words: 4 (lost partition) lists physical drives, the others list volumes.
  const int cache_mode = (args.mode == "partition") ? DISK_LIST_PHYSICAL : DISK_LIST_VOLUMES;
  disk_list *list = list_disks(0, cache_mode);
  update_geometry(list);
  unsigned shown = 0;
  for (disk_list *e = list; e != nullptr; e = e->next) {
    disk *d = open_cached(e->d, cache_mode);
    e->d = d;
    detect_table_type(d);
    set_position_unit(d);
    std::string fs = "Unknown";
    if (list_part *parts = d->arch->read(d, 0, 0)) {
      std::string info = parts->part->info;
      const size_t comma = info.rfind(',');
      if (comma != std::string::npos)
        info.erase(comma);
      if (!info.empty())
        fs = info;
      free_partition_list(parts, 1);
    }
    const char *slash = std::strrchr(d->device, '/');
    char size[32];
    size_text(size, d->disk_size);
    std::printf("%-12s %-20s %-22s %s\n", slash ? slash + 1 : d->device, fs.c_str(), size, d->model ? d->model : "");
    shown++;
  }
  if (shown == 0)
    std::printf("no devices (block devices need read access; image files can be scanned directly)\n");
  free_disk_list(list);
  return 0;
}
