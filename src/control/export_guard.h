// Refusing an export folder that lies on the device being recovered: writing there could overwrite
// the very data being recovered.
//
// For a block device the guarded devices are the device itself, its partitions and its parent disk;
// for an image file, the loop devices it backs (and their partitions) and any file system mounted
// straight from it (a FUSE mount names the file as its source). A folder is refused when the file
// system holding it (its device, the device its mount comes from, and the file behind a loop device)
// is one of them.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct device_ids {
  std::vector<dev_t> devices;                     // block device numbers
  std::vector<std::pair<dev_t, ino_t>> files;     // image files (st_dev, st_ino)
};

// Block devices related to rdev through sysfs: itself, its partitions, its parent disk.
std::vector<dev_t> related_block_devices(dev_t rdev, const std::string &sys_root);
// Loop devices (and their partitions) whose backing file is the file (st_dev, st_ino).
std::vector<dev_t> loop_devices_backed_by(dev_t file_dev, ino_t file_ino, const std::string &sys_root);

// What the scanned device stands for.
device_ids guarded_devices(const std::string &device_path, const std::string &sys_root = "/sys");
// What the folder's file system stands for (the nearest existing ancestor when the folder does not
// exist yet).
device_ids folder_devices(const std::string &folder, const std::string &sys_root = "/sys",
                          const std::string &mountinfo = "/proc/self/mountinfo");
// True when an export into folder would write onto the scanned device.
bool export_target_refused(const std::string &folder, const std::string &device_path);
