// POSIX back end: image files and Linux block devices, read-only unless asked otherwise.
#pragma once

#include <string>
#include <vector>

#include "disk/disk.h"

disk *file_posix_open(const char *path, int access_mode);

// Device enumeration of a Linux machine, from a sysfs tree (normally "/sys") whose devices are
// opened under dev_root (normally "/dev"). Exposed with its roots so tests can fake a machine.
struct block_device_info {
  std::string name;       // last path component, e.g. "sdb1"
  std::string path;       // dev_root + "/" + name
  bool whole_disk;        // a disk, not a partition
  bool removable;         // /sys/block/<disk>/removable is 1
  std::string backing_file; // a loop device: the file it is bound to
};
// Whole disks: sd*, nvme*n*, mmcblk*, vd*, xvd*, hd*, and loop devices bound to a file; at most 16,
// sorted by name.
std::vector<block_device_info> linux_physical_drives(const char *sys_root, const char *dev_root);
// Partitions of those disks and whole disks without partitions that hold a file system; sorted by
// name, at most 24.
std::vector<block_device_info> linux_volumes(const char *sys_root, const char *dev_root);
disk_list *list_disks_at(const char *sys_root, const char *dev_root, int access_mode, int cache_mode);
// The file a loop device (a path under /dev, or its partition) is bound to; "" when none.
std::string loop_backing_file(const char *sys_root, const char *device_path);

// Every block device of the machine with the reason it cannot be listed, for the user who sees an
// empty device list.
struct block_device_probe {
  std::string name;       // e.g. "sdb", "loop3", "sr0"
  std::string kind;       // the device class: "disk", "NVMe drive", "memory card", "virtual disk",
                          // "loop device", "optical drive", "RAM disk", "other"
  std::string reason;     // "" when it can be opened; else "permission denied", "no media",
                          // "not bound to a file", "not a kind this list offers", or the system's words
};
std::vector<block_device_probe> probe_block_devices(const char *sys_root, const char *dev_root);

// True when the device (a path under /dev) sits on a disk whose removable flag is 0.
bool device_is_fixed(const char *sys_root, const char *device_path);
