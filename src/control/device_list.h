// The device list of a recovery mode, built the way the disk page builds it, so that a row number
// chosen there designates the same device when the scan job builds the list again.
#pragma once

#include <string>
#include <vector>

#include "disk/disk.h"

// Mode words of the recovery modes.
constexpr int MODE_DELETED = 1;   // deleted files, emptied recycle bin
constexpr int MODE_FORMATTED = 3; // formatted volume, USB device, full recovery
constexpr int MODE_PARTITION = 4; // lost partition: physical drives

// Mode word of a command-line mode name (deleted, recycle, formatted, usb, full, partition); 0 for
// an unknown name.
int mode_word_of(const std::string &name);

struct device_row {
  disk *d = nullptr;     // the cached disk (owned by the list)
  std::string name;      // device name after its last "\" or "/"
  std::string fs;        // volume modes: first partition's info text up to its last comma
  std::string size;      // "%d GB" of real_size
  std::string model;
  std::string backing_file; // a loop device: the image file it is bound to
};

// Whether a device counts in the removable-media edition: fixed drives are left out there.
// The test hook replaces the platform's answer (null restores it).
bool device_is_fixed_drive(const disk *d);
void set_fixed_drive_test_hook(bool (*hook)(const disk *d));

// The list of the mode word: list_disks (access 0, the mode word as cache mode), update_geometry,
// then every element opened through the read cache with cache_mode, its table type detected and
// position unit set. The caller frees it with free_disk_list.
disk_list *build_device_list(int mode_word, int cache_mode);

// Rows of the eligible devices in list order, with the file-system column when the mode word has
// bit value 1.
std::vector<device_row> describe_devices(disk_list *list, int mode_word, bool removable_edition);

// Takes the eligible device at row index out of the list (null when there is none); the rest of the
// list stays the caller's to free.
disk *take_device(disk_list *&list, int index, bool removable_edition);

// Opens an image file or a device path read-only through the read cache (cache_mode) and detects its
// table type. Null when it cannot be opened.
disk *open_scan_target(const std::string &path, int cache_mode);
