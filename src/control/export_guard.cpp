// Export folder checks against the scanned device.
#include "control/export_guard.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#ifndef _WIN32
#include <dirent.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
// A file that cannot be opened gives an empty string, which callers read as "no such attribute".
std::string read_line(const std::string &path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

bool parse_dev(const std::string &text, dev_t &out) {
  unsigned maj, min;
  char extra;
  // The extra %c catches trailing text: "8:1" converts two fields and passes, "8:1x" converts
  // three and is rejected, as is an empty line.
  if (std::sscanf(text.c_str(), "%u:%u%c", &maj, &min, &extra) != 2)
    return false;
  out = makedev(maj, min);
  return true;
}

std::string dev_key(dev_t d) { return std::to_string(major(d)) + ":" + std::to_string(minor(d)); }

bool exists(const std::string &p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// A folder that cannot be opened yields an empty list. Names starting with a dot are left out,
// which also drops "." and "..".
std::vector<std::string> entries(const std::string &dir) {
  std::vector<std::string> out;
  if (DIR *d = ::opendir(dir.c_str())) {
    while (struct dirent *e = ::readdir(d))
      if (e->d_name[0] != '.')
        out.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Resolves symbolic links. The entries under /sys/dev/block are links into the device tree, where
// a partition's folder lies inside its disk's folder; cutting the last component therefore only
// leads to the disk after this step. Empty when the path does not resolve.
std::string real_path(const std::string &p) {
  char buf[PATH_MAX];
  if (::realpath(p.c_str(), buf) == nullptr)
    return {};
  return buf;
}

void add_unique(std::vector<dev_t> &v, dev_t d) {
  if (std::find(v.begin(), v.end(), d) == v.end())
    v.push_back(d);
}

// The sysfs folder of a block device number.
std::string sysfs_dir(dev_t d, const std::string &sys_root) { return real_path(sys_root + "/dev/block/" + dev_key(d)); }

// A block device's partitions: sub-folders that hold a "partition" file.
void add_partitions(const std::string &dir, std::vector<dev_t> &out) {
  for (const std::string &e : entries(dir)) {
    if (!exists(dir + "/" + e + "/partition"))
      continue;
    dev_t p;
    if (parse_dev(read_line(dir + "/" + e + "/dev"), p))
      add_unique(out, p);
  }
}
#endif

} // namespace

// The device itself comes first and stays even when sysfs does not know it. With disk 8:0 holding
// 8:1 and 8:2, asking for 8:0 gives all three, while asking for 8:1 gives 8:1 and 8:0 but not its
// sibling 8:2.
std::vector<dev_t> related_block_devices(dev_t rdev, const std::string &sys_root) {
  std::vector<dev_t> out;
  out.push_back(rdev);
#ifndef _WIN32
  const std::string dir = sysfs_dir(rdev, sys_root);
  if (dir.empty())
    return out;
  if (exists(dir + "/partition")) {
    const std::string parent = dir.substr(0, dir.rfind('/'));
    dev_t p;
    if (parse_dev(read_line(parent + "/dev"), p))
      add_unique(out, p);
  } else {
    add_partitions(dir, out);
  }
#endif
  return out;
}

std::vector<dev_t> loop_devices_backed_by(dev_t file_dev, ino_t file_ino, const std::string &sys_root) {
  std::vector<dev_t> out;
#ifndef _WIN32
  for (const std::string &name : entries(sys_root + "/block")) {
    if (name.compare(0, 4, "loop") != 0)
      continue;
    const std::string dir = sys_root + "/block/" + name;
    // A loop device bound to no file has no such attribute, so the empty line skips it.
    const std::string backing = read_line(dir + "/loop/backing_file");
    if (backing.empty())
      continue;
    struct stat st;
    // Compares device and inode instead of the path text, so the image is recognised through a
    // link or a different spelling as well.
    if (::stat(backing.c_str(), &st) != 0 || st.st_dev != file_dev || st.st_ino != file_ino)
      continue;
    dev_t loop;
    if (!parse_dev(read_line(dir + "/dev"), loop))
      continue;
    add_unique(out, loop);
    add_partitions(real_path(dir), out);
  }
#else
  (void)file_dev;
  (void)file_ino;
  (void)sys_root;
#endif
  return out;
}

device_ids guarded_devices(const std::string &device_path, const std::string &sys_root) {
  device_ids ids;
#ifndef _WIN32
  struct stat st;
  if (::stat(device_path.c_str(), &st) != 0)
    return ids;
  if (S_ISBLK(st.st_mode)) {
    ids.devices = related_block_devices(st.st_rdev, sys_root);
  } else if (S_ISREG(st.st_mode)) {
    // The image goes in as a file and its loop devices as block devices, because a folder can sit
    // on either kind of mount. The disk that stores the image is not added, so exporting next to
    // the image stays possible.
    ids.files.emplace_back(st.st_dev, st.st_ino);
    for (dev_t loop : loop_devices_backed_by(st.st_dev, st.st_ino, sys_root))
      for (dev_t d : related_block_devices(loop, sys_root))
        add_unique(ids.devices, d);
  }
#else
  (void)device_path;
  (void)sys_root;
#endif
  return ids;
}

device_ids folder_devices(const std::string &folder, const std::string &sys_root, const std::string &mountinfo) {
  device_ids ids;
#ifndef _WIN32
  std::string p = folder.empty() ? "." : folder;
  struct stat st;
  // Climbs until something exists: /mnt/a/b becomes /mnt/a, then /mnt; a relative x/y becomes x,
  // then the current folder.
  while (::stat(p.c_str(), &st) != 0) {
    const size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) {
      p = ".";
    } else if (slash == 0) {
      p = "/";
    } else {
      p.erase(slash);
    }
    // Nothing lies above "." or "/", so these get one last stat and end the loop either way.
    if (p == "." || p == "/") {
      if (::stat(p.c_str(), &st) != 0)
        return ids;
      break;
    }
  }
  add_unique(ids.devices, st.st_dev);
  // The mount's source: a block device (its number may differ from st_dev, as on btrfs), or the
  // image file of a FUSE mount.
  std::ifstream in(mountinfo);
  std::string line;
  const std::string key = dev_key(st.st_dev);
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string id, parent, majmin;
    ls >> id >> parent >> majmin;
    if (majmin != key)
      continue;
    // A variable number of optional fields precedes the lone hyphen in a mountinfo line, so type
    // and source can only be located after it. In "36 25 8:1 / /mnt rw shared:1 - ext4 /dev/sda1
    // rw" they are ext4 and /dev/sda1.
    const size_t sep = line.find(" - ");
    if (sep == std::string::npos)
      continue;
    std::istringstream tail(line.substr(sep + 3));
    std::string fstype, source;
    tail >> fstype >> source;
    struct stat src;
    // Sources that are not absolute paths, such as tmpfs, name no device or file and are passed
    // over.
    if (!source.empty() && source[0] == '/' && ::stat(source.c_str(), &src) == 0) {
      if (S_ISBLK(src.st_mode))
        add_unique(ids.devices, src.st_rdev);
      else if (S_ISREG(src.st_mode))
        ids.files.emplace_back(src.st_dev, src.st_ino);
    }
  }
  // A loop device stands for its backing file, and that file lies on another device.
  for (size_t i = 0; i < ids.devices.size() && i < 16; i++) {
    // Indexed access matters because the body appends to the list being walked: the device under a
    // backing file is examined in turn, which follows an image stored inside another image. The
    // bound of 16 limits that chain.
    const std::string dir = sysfs_dir(ids.devices[i], sys_root);
    if (dir.empty())
      continue;
    std::string backing = read_line(dir + "/loop/backing_file");
    // A partition of a loop device has no loop folder of its own; the attribute belongs to the
    // parent device.
    if (backing.empty() && exists(dir + "/partition"))
      backing = read_line(dir.substr(0, dir.rfind('/')) + "/loop/backing_file");
    struct stat b;
    if (!backing.empty() && ::stat(backing.c_str(), &b) == 0) {
      ids.files.emplace_back(b.st_dev, b.st_ino);
      add_unique(ids.devices, b.st_dev);
    }
  }
#else
  (void)folder;
  (void)sys_root;
  (void)mountinfo;
#endif
  return ids;
}

bool export_target_refused(const std::string &folder, const std::string &device_path) {
#ifdef _WIN32
  // Volumes: the folder's drive letter against the scanned volume's (\\.\X:).
  const size_t colon = folder.find(':');
  const std::string drive = colon == std::string::npos ? folder : folder.substr(0, colon);
  // Clearing bit 0x20 makes ASCII letters compare without case: folder d:\out and device \\.\D:
  // both yield D.
  if (device_path.size() == 6 && device_path.compare(0, 4, "\\\\.\\") == 0 && device_path[5] == ':')
    return drive.size() == 1 && (drive[0] & ~0x20) == (device_path[4] & ~0x20);
  return false;
#else
  // One shared device number or image file is enough to refuse. Scanning 8:0 refuses a folder on
  // 8:1, since the disk's partitions are guarded; scanning 8:1 accepts a folder on 8:2.
  const device_ids guarded = guarded_devices(device_path);
  const device_ids target = folder_devices(folder);
  for (dev_t d : target.devices)
    if (std::find(guarded.devices.begin(), guarded.devices.end(), d) != guarded.devices.end())
      return true;
  for (const auto &f : target.files)
    if (std::find(guarded.files.begin(), guarded.files.end(), f) != guarded.files.end())
      return true;
  return false;
#endif
}
