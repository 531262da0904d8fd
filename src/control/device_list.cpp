// Device list of the disk page and the scan job.
#include "control/device_list.h"

#include <cstdio>
#include <cstring>

#include "control/catalogue.h"
#include "partition/partition.h"
#ifndef _WIN32
#include "disk/disk_posix.h"
#else
#include <windows.h>
#endif

namespace {
// While this is set it answers for every device, ahead of the null checks in
// device_is_fixed_drive, so a hook can be handed a null disk.
bool (*fixed_hook)(const disk *d) = nullptr;
}

int mode_word_of(const std::string &name) {
  if (name == "deleted" || name == "recycle")
    return MODE_DELETED;
  if (name == "formatted" || name == "usb" || name == "full")
    return MODE_FORMATTED;
  if (name == "partition")
    return MODE_PARTITION;
  return 0;
}

void set_fixed_drive_test_hook(bool (*hook)(const disk *d)) { fixed_hook = hook; }

bool device_is_fixed_drive(const disk *d) {
  if (fixed_hook != nullptr)
    return fixed_hook(d);
  if (d == nullptr || d->device == nullptr)
    return false;
#ifdef _WIN32
  const std::string root = drive_text_of(d->device) + "\\";
  return GetDriveTypeA(root.c_str()) == DRIVE_FIXED;
#else
  return device_is_fixed("/sys", d->device);
#endif
}

disk_list *build_device_list(int mode_word, int cache_mode) {
  disk_list *list = list_disks(0, mode_word);
  update_geometry(list);
  for (disk_list *e = list; e != nullptr; e = e->next) {
    // The element holds the cached disk from here on, so the detection below already works on it.
    e->d = open_cached(e->d, cache_mode);
    detect_table_type(e->d);
    set_position_unit(e->d);
  }
  return list;
}

std::vector<device_row> describe_devices(disk_list *list, int mode_word, bool removable_edition) {
  std::vector<device_row> rows;
  for (disk_list *e = list; e != nullptr; e = e->next) {
    disk *d = e->d;
    if (removable_edition && device_is_fixed_drive(d))
      continue;
    device_row row;
    row.d = d;
    row.name = drive_text_of(d->device ? d->device : "");
    // Modes 1 and 3 contain bit value 1 and read a file system; mode 4 leaves the column empty.
    if ((mode_word & 1) != 0 && d->arch != nullptr) {
      if (list_part *parts = d->arch->read(d, 0, 0)) {
        std::string info = parts->part->info;
        // Cuts at the last comma: "A, B, C" gives "A, B", and a text without a comma gives an
        // empty column.
        const size_t comma = info.rfind(',');
        row.fs = comma == std::string::npos ? std::string() : info.substr(0, comma);
        free_partition_list(parts, 1);
      }
    }
    char size[32];
    // The shift drops the fraction: 1.9 GiB shows as "1 GB", anything below 1 GiB as "0 GB".
    std::snprintf(size, sizeof(size), "%d GB", (int)(d->real_size >> 30));
    row.size = size;
    row.model = d->model ? d->model : "";
#ifndef _WIN32
    if (d->device != nullptr)
      row.backing_file = loop_backing_file("/sys", d->device);
#endif
    rows.push_back(row);
  }
  return rows;
}

disk *take_device(disk_list *&list, int index, bool removable_edition) {
  int count = 0;
  for (disk_list *e = list; e != nullptr; e = e->next) {
    if (removable_edition && device_is_fixed_drive(e->d))
      continue;
    // Skipped devices do not advance the count, so index matches a row of describe_devices only
    // when both get the same removable_edition. A negative index matches nothing.
    if (count++ != index)
      continue;
    disk *d = e->d;
    if (e->prev != nullptr)
      e->prev->next = e->next;
    else
      list = e->next;
    if (e->next != nullptr)
      e->next->prev = e->prev;
    // Only the list element is freed; its disk passes to the caller.
    delete e;
    return d;
  }
  return nullptr;
}

disk *open_scan_target(const std::string &path, int cache_mode) {
  disk *raw = disk_open_path(path.c_str(), DISK_ACCESS_IMAGE);
  if (raw == nullptr)
    return nullptr;
  disk *d = open_cached(raw, cache_mode);
  detect_table_type(d);
  set_position_unit(d);
  return d;
}
