// Table-type autodetection, position units and geometry from the boot record.
#include "disk/engine_log.h"
#include "partition/partition.h"

#include <cstring>
#include <vector>

// Decides which table type a disk carries and derives the settings that depend on that choice.
// Detection probes the readers through arch_ops and frees every list they return, keeping just the
// answer in d->arch and d->detected_arch. The position unit and the geometry both look at d->arch,
// so detection has to run before them. Probing is done with the log mask at 0, and the previous
// mask is put back before the result is logged.
void detect_table_type(disk *d) {
  const unsigned saved = log_set_mask(0);
  const arch_ops *found = nullptr;
  d->arch = &arch_none;
  if (list_part *l = arch_none.read(d, 0, 0)) {
    // A file system recognised at the start of the disk wins over every table type, so the readers
    // below are not tried.
    const bool fs_at_zero = l->part->upart_type != UP_UNKNOWN;
    free_partition_list(l, 1);
    if (fs_at_zero)
      found = &arch_none;
  }
  if (found == nullptr) {
    // First match wins, so order matters: a GPT disk normally also has an MBR with one 0xEE entry,
    // which the Intel reader would accept.
    static const arch_ops *const order[] = {&arch_xbox, &arch_gpt, &arch_humax, &arch_i386, &arch_sun, &arch_mac};
    for (const arch_ops *a : order) {
      d->arch = a;
      if (a->read == nullptr)
        continue;
      if (list_part *l = a->read(d, 0, 0)) {
        free_partition_list(l, 1);
        found = a;
        break;
      }
    }
  }
  log_set_mask(saved);
  if (found != nullptr) {
    d->detected_arch = found;
    d->arch = found;
    log_msg(LOG_INFO, "Partition table type (auto): %s\n", found->name);
  } else {
    d->detected_arch = nullptr;
    d->arch = &arch_none;
    log_msg(LOG_INFO, "Partition table type default to %s\n", arch_none.name);
  }
}

void set_position_unit(disk *d) {
  if (d->arch == &arch_mac || d->arch == &arch_gpt || d->arch == &arch_humax ||
      (d->geometry.heads == 1 && d->geometry.sectors == 1))
    d->position_unit = 1;
  else
    d->position_unit = 2;
}

void update_geometry(disk_list *list) {
  for (disk_list *e = list; e != nullptr; e = e->next) {
    disk *d = e->d;
    if (!d->geometry_autodetect)
      continue;
    std::vector<uint8_t> sector(d->sector_size ? d->sector_size : 512);
    // Starts zeroed, so a failed read or a table without a geometry operation ends in the 255/63
    // default.
    disk_geometry g{};
    if (d->pread(d, sector.data(), (unsigned)sector.size(), 0) == (int)sector.size() && d->arch != nullptr &&
        d->arch->geometry != nullptr && sector.size() >= 512)
      d->arch->geometry(sector.data(), 0, &g);
    d->geometry_autodetect = 1;
    // A damaged label may give sectors without heads (or the reverse): no geometry at all.
    if ((g.sectors > 0) != (g.heads > 0))
      log_msg(LOG_WARNING, "%s: geometry of the %s table ignored (%u heads, %u sectors per track)\n",
              d->device != nullptr ? d->device : "", d->arch != nullptr ? d->arch->name : "", g.heads, g.sectors);
    if (g.sectors > 0 && g.heads > 0) {
      d->geometry.sectors = g.sectors;
      d->geometry.heads = g.heads;
      if (g.bytes_per_sector != 0) {
        d->geometry.bytes_per_sector = g.bytes_per_sector;
        d->sector_size = g.bytes_per_sector;
      }
    } else {
      d->geometry.heads = 255;
      d->geometry.sectors = 63;
    }
    // Cylinders are rounded up: 20000 sectors at 255 heads and 63 sectors give 36064 / 63 / 255 =
    // 2.
    const uint64_t hs = (uint64_t)d->geometry.heads * d->geometry.sectors;
    d->geometry.cylinders = (uint32_t)(((d->disk_size / d->sector_size + hs - 1) / d->geometry.sectors) / d->geometry.heads);
  }
}
