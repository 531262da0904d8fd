// POSIX back end for image files and Linux block devices.
#include "disk/disk_posix.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#endif

#include "disk/engine_alloc.h"
#include "disk/engine_log.h"

namespace {

struct posix_backend {
  int fd;
  int mode;
};

int fd_of(disk *d) { return static_cast<posix_backend *>(d->backend_data)->fd; }

// Sector number and its cylinder/head/sector position, for the log lines.
struct chs_pos {
  unsigned long n;
  unsigned c, h, s;
};
// Zero heads or sectors count as 1 to keep the divisions valid. An image without geometry has one
// of each, so offset 5120 with 512-byte sectors is logged as sector 10 at 10/0/1.
chs_pos position_of(const disk *d, uint64_t offset) {
  const uint32_t ss = d->sector_size ? d->sector_size : 512;
  const uint32_t sectors = d->geometry.sectors ? d->geometry.sectors : 1;
  const uint32_t heads = d->geometry.heads ? d->geometry.heads : 1;
  const uint64_t n = offset / ss;
  return {(unsigned long)n, (unsigned)(n / sectors / heads), (unsigned)((n / sectors) % heads),
          (unsigned)(n % sectors + 1)};
}

// Returns count for a full read, -1 for an offset the system refuses, and otherwise the bytes got,
// 0 included. A device error thus shows as a short read with a zeroed tail, not as -1.
int file_posix_pread(disk *d, void *buffer, unsigned count, uint64_t offset) {
  const int fd = fd_of(d);
  const uint32_t ss = d->sector_size ? d->sector_size : 512;
  // off_t is signed, so a larger offset would turn negative in the cast.
  if (offset > (uint64_t)INT64_MAX) {
    const chs_pos p = position_of(d, offset);
    log_msg(LOG_ERROR, "file_pread(%d,%u,buffer,%lu(%u/%u/%u)) seek err %s\n", fd, count / ss, p.n, p.c, p.h, p.s,
            std::strerror(EINVAL));
    return -1;
  }
  uint8_t *out = static_cast<uint8_t *>(buffer);
  size_t got = 0;
  int err = 0;
  while (got < count) {
    // One call may return less than asked, so the loop goes on until count, end of file or an
    // error. pread takes its own offset and does not depend on the descriptor's position.
    ssize_t r = ::pread(fd, out + got, count - got, (off_t)(offset + got));
    if (r < 0) {
      if (errno == EINTR)
        continue;
      err = errno;
      break;
    }
    if (r == 0)
      break;
    got += (size_t)r;
  }
  if (got == count)
    return (int)count;
  if (err == EINVAL || err == EOVERFLOW) {
    const chs_pos p = position_of(d, offset);
    log_msg(LOG_ERROR, "file_pread(%d,%u,buffer,%lu(%u/%u/%u)) seek err %s\n", fd, count / ss, p.n, p.c, p.h, p.s,
            std::strerror(err));
    return -1;
  }
  // Of 1024 bytes asked at 9728 in a 10240-byte image, 512 arrive, the other 512 are zeroed and
  // the result is 512.
  std::memset(out + got, 0, count - got);
  // Reading at or past the known end is answered quietly; other short reads are logged.
  if (got == 0 && offset >= d->disk_size)
    return 0;
  const chs_pos p = position_of(d, offset);
  log_msg(LOG_ERROR, "file_pread(%d,%u,buffer,%lu(%u/%u/%u)) read err: %s", fd, count / ss, p.n, p.c, p.h, p.s,
          got == 0 ? "read after end of file\n" : "Partial read\n");
  return (int)got;
}

// Repeats until all is written. An error or a zero result ends the loop, and the count put so far
// is returned, never -1.
int file_posix_pwrite(disk *d, const void *buffer, unsigned count, uint64_t offset) {
  const int fd = fd_of(d);
  const uint32_t ss = d->sector_size ? d->sector_size : 512;
  const uint8_t *in = static_cast<const uint8_t *>(buffer);
  size_t put = 0;
  while (put < count) {
    ssize_t r = ::pwrite(fd, in + put, count - put, (off_t)(offset + put));
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      break;
    put += (size_t)r;
  }
  // Set even when nothing was written, so it tells of an attempt, not of success.
  d->written = 1;
  if (put < count) {
    const chs_pos p = position_of(d, offset);
    log_msg(LOG_ERROR, "file_pwrite(%d,%u,buffer,%lu(%u/%u/%u)) write err\n", fd, count / ss, p.n, p.c, p.h, p.s);
  }
  return (int)put;
}

// Sits directly in pwrite of a disk opened without DISK_ACCESS_WRITE, so a refused write reaches
// neither the bounce buffer nor the device.
int file_posix_nopwrite(disk *d, const void *buffer, unsigned count, uint64_t offset) {
  (void)buffer;
  const uint32_t ss = d->sector_size ? d->sector_size : 512;
  const chs_pos p = position_of(d, offset);
  log_msg(LOG_WARNING, "file_nopwrite(%d,%u,buffer,%lu(%u/%u/%u)) write refused\n", fd_of(d), count / ss, p.n, p.c,
          p.h, p.s);
  return -1;
}

int file_posix_flush(disk *d) {
  std::lock_guard<std::recursive_mutex> guard(d->lock);
  // fsync gives EINVAL or EROFS for a descriptor that does not support syncing; that counts as
  // success. Other failures are all turned into EINVAL, so the caller cannot tell them apart.
  if (::fsync(fd_of(d)) == 0 || errno == EINVAL || errno == EROFS) {
    errno = 0;
    return 0;
  }
  errno = EINVAL;
  return -1;
}

// disk_free comes last because it deletes d. A null backend is accepted.
void file_posix_close(disk *d) {
  posix_backend *b = static_cast<posix_backend *>(d->backend_data);
  if (b != nullptr) {
    ::close(b->fd);
    eng_free(b);
  }
  d->backend_data = nullptr;
  disk_free(d);
}

// A missing file and an empty one both give an empty string, which callers take as no value.
std::string read_text_file(const std::string &path) {
  std::ifstream in(path);
  if (!in)
    return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text;
}

// sysfs values usually end with a newline, which would break comparisons such as the one with "1".
std::string trim(const std::string &s) {
  const char *ws = " \t\r\n";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos)
    return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Null rather than an empty text, since disk_describe_short tests model for null.
char *dup_or_null(const std::string &s) { return s.empty() ? nullptr : eng_strdup(s.c_str()); }

// The sysfs folder of the whole disk that holds a block device given by its name.
std::string sysfs_disk_dir(const std::string &sys_root, const std::string &name) {
  // sda has its own folder under block, while sda1 is found as block/sda/sda1 and yields
  // block/sda. A name found in neither way gives an empty string.
  const std::string block = sys_root + "/block/";
  struct stat st;
  if (::stat((block + name).c_str(), &st) == 0)
    return block + name;
  // A partition: find the disk whose folder holds it.
  DIR *dir = ::opendir(block.c_str());
  if (dir == nullptr)
    return {};
  std::string found;
  while (struct dirent *e = ::readdir(dir)) {
    if (e->d_name[0] == '.')
      continue;
    if (::stat((block + e->d_name + "/" + name).c_str(), &st) == 0) {
      found = block + e->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Serial number and revision each have a second place to look, tried when the first gives nothing.
// What is still missing becomes null.
void fill_device_texts(disk *d, const char *path) {
  const char *slash = std::strrchr(path, '/');
  const std::string name = slash ? slash + 1 : path;
  const std::string dir = sysfs_disk_dir("/sys", name);
  if (dir.empty())
    return;
  const std::string vendor = trim(read_text_file(dir + "/device/vendor"));
  const std::string product = trim(read_text_file(dir + "/device/model"));
  std::string model = vendor.empty() ? product : (product.empty() ? vendor : vendor + " " + product);
  d->model = dup_or_null(model);
  std::string serial = trim(read_text_file(dir + "/device/serial"));
  if (serial.empty())
    serial = trim(read_text_file(dir + "/serial"));
  d->serial_no = dup_or_null(serial);
  std::string rev = trim(read_text_file(dir + "/device/rev"));
  if (rev.empty())
    rev = trim(read_text_file(dir + "/device/firmware_rev"));
  d->firmware_rev = dup_or_null(rev);
}

} // namespace

// Once the descriptor is stored in the backend, file_posix_close releases it along with the disk.
// The size is sought in turn from BLKGETSIZE64, the file size, a seek to the end and, through
// fix_geometry, the CHS values.
disk *file_posix_open(const char *path, int access_mode) {
  const int flags = ((access_mode & DISK_ACCESS_WRITE) ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  const int fd = ::open(path, flags);
  if (fd < 0)
    return nullptr;
  struct stat st;
  // A directory can be opened read-only, so it has to be turned away here.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  disk *d = disk_new();
  posix_backend *b = static_cast<posix_backend *>(eng_alloc(sizeof(posix_backend)));
  b->fd = fd;
  b->mode = access_mode;
  d->backend_data = b;
  d->device = eng_strdup(path);
  d->access_mode = access_mode;
  d->describe = disk_describe;
  d->describe_short = disk_describe_short;
  d->raw_pread = file_posix_pread;
  d->raw_pwrite = file_posix_pwrite;
  d->pread = disk_aligned_pread;
  d->pwrite = (access_mode & DISK_ACCESS_WRITE) ? disk_aligned_pwrite : file_posix_nopwrite;
  d->flush = file_posix_flush;
  d->close = file_posix_close;

  const bool is_block = S_ISBLK(st.st_mode);
  d->sector_size = 512;
#ifdef __linux__
  if (is_block) {
    int ss = 0;
    if (::ioctl(fd, BLKSSZGET, &ss) == 0 && ss > 0 && ss <= 0x1000000) {
      d->sector_size = (uint32_t)ss;
      d->sector_size_from_device = 1;
    }
    struct hd_geometry geo;
    // The cylinders field of hd_geometry has 16 bits, too few for large disks; fix_geometry later
    // recomputes the count from the size.
    if (::ioctl(fd, HDIO_GETGEO, &geo) == 0 && geo.sectors > 0) {
      d->geometry.cylinders = geo.cylinders;
      d->geometry.heads = geo.heads;
      d->geometry.sectors = geo.sectors;
    }
    uint64_t size = 0;
    if (::ioctl(fd, BLKGETSIZE64, &size) == 0) {
      d->real_size = size;
      log_msg(LOG_VERBOSE, "disk_get_size BLKGETSIZE64(%s)=%llu\n", path, (unsigned long long)size);
    }
    fill_device_texts(d, path);
  }
#endif
  // No geometry known: with one head and one sector per track, fix_geometry makes the cylinder
  // count equal the number of sectors.
  if (d->geometry.sectors == 0) {
    d->geometry.cylinders = 0;
    d->geometry.heads = 1;
    d->geometry.sectors = 1;
  }
  d->geometry.bytes_per_sector = d->sector_size;
  // st_size does not give the capacity of a block device, so it serves other files only.
  if (d->real_size == 0 && !is_block) {
    d->real_size = (uint64_t)st.st_size;
    log_msg(LOG_VERBOSE, "file_getfilesize(%s)=%llu\n", path, (unsigned long long)d->real_size);
  }
  if (d->real_size == 0) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end > 0)
      d->real_size = (uint64_t)end;
  }
  fix_geometry(d);
  // Tested after fix_geometry, which may still derive a size from CHS. An empty file ends here and
  // is refused.
  if (d->real_size == 0) {
    log_msg(LOG_WARNING, "Warning: can't get size for %s\n", path);
    file_posix_close(d);
    return nullptr;
  }
  return d;
}

#ifndef _WIN32
disk *disk_open_path(const char *path, int access_mode) { return file_posix_open(path, access_mode); }
#endif

// ---- Linux device enumeration ----

namespace {

bool has_prefix(const std::string &s, const char *p) { return s.rfind(p, 0) == 0; }

// loop0 passes; loop and loop-control do not.
bool is_loop_name(const std::string &n) {
  return has_prefix(n, "loop") && n.size() > 4 && n.find_first_not_of("0123456789", 4) == std::string::npos;
}

// The file a loop device is bound to ("" for an unbound one).
std::string backing_file_of(const std::string &sys_root, const std::string &loop) {
  return trim(read_text_file(sys_root + "/block/" + loop + "/loop/backing_file"));
}

bool is_drive_name(const std::string &n) {
  // Leaves out the boot and RPMB areas of a card, such as mmcblk0boot0.
  if (has_prefix(n, "mmcblk"))
    return n.find("boot") == std::string::npos && n.find("rpmb") == std::string::npos;
  // The searches start after the prefix: nvme0n1 has its n and passes, the controller nvme0 has
  // none, and nvme0c0n1, one path to a namespace, is dropped for its c.
  if (has_prefix(n, "nvme"))
    return n.find('n', 4) != std::string::npos && n.find('c', 4) == std::string::npos;
  return has_prefix(n, "sd") || has_prefix(n, "vd") || has_prefix(n, "xvd") || has_prefix(n, "hd");
}

std::vector<std::string> list_dir(const std::string &path) {
  std::vector<std::string> out;
  DIR *dir = ::opendir(path.c_str());
  if (dir == nullptr)
    return out;
  while (struct dirent *e = ::readdir(dir))
    if (e->d_name[0] != '.')
      out.emplace_back(e->d_name);
  ::closedir(dir);
  // readdir promises no order; sorting makes the lists repeatable. Names sort as text, so sda10
  // comes before sda2.
  std::sort(out.begin(), out.end());
  return out;
}

bool file_exists(const std::string &p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// Partitions of a disk are the sub-folders of its sysfs folder that hold a "partition" file.
std::vector<std::string> partitions_of(const std::string &sys_root, const std::string &drive) {
  std::vector<std::string> parts;
  for (const std::string &e : list_dir(sys_root + "/block/" + drive))
    if (file_exists(sys_root + "/block/" + drive + "/" + e + "/partition"))
      parts.push_back(e);
  return parts;
}

// A whole disk without partitions holds something worth scanning unless its first 64 KiB are blank.
bool looks_used(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  // Static, so 64 KiB stay off the stack; thread_local, so parallel calls do not overwrite each
  // other's data.
  static thread_local uint8_t buf[65536];
  const ssize_t r = ::pread(fd, buf, sizeof(buf), 0);
  ::close(fd);
  if (r <= 0)
    return false;
  for (ssize_t i = 0; i < r; i++)
    if (buf[i] != 0)
      return true;
  return false;
}

} // namespace

std::vector<block_device_info> linux_physical_drives(const char *sys_root, const char *dev_root) {
  std::vector<block_device_info> out;
  for (const std::string &n : list_dir(std::string(sys_root) + "/block")) {
    // A loop device counts once it is bound to an image: it is a disk the user made.
    const std::string backing = is_loop_name(n) ? backing_file_of(sys_root, n) : std::string();
    // backing is empty for names that are not loop devices, so the second test lets in bound loops
    // alone.
    if (!is_drive_name(n) && backing.empty())
      continue;
    block_device_info info;
    info.name = n;
    info.path = std::string(dev_root) + "/" + n;
    info.whole_disk = true;
    info.removable = trim(read_text_file(std::string(sys_root) + "/block/" + n + "/removable")) == "1";
    info.backing_file = backing;
    out.push_back(info);
    if (out.size() == 16)
      break;
  }
  return out;
}

// A partitioned drive is replaced by its partitions; an unpartitioned one stands for itself if
// looks_used finds data. Drives beyond the 16 that linux_physical_drives returns are not looked
// at.
std::vector<block_device_info> linux_volumes(const char *sys_root, const char *dev_root) {
  std::vector<block_device_info> out;
  for (const block_device_info &drive : linux_physical_drives(sys_root, dev_root)) {
    const std::vector<std::string> parts = partitions_of(sys_root, drive.name);
    if (parts.empty()) {
      if (looks_used(drive.path))
        out.push_back(drive);
      continue;
    }
    for (const std::string &p : parts) {
      // Copied from the drive so that removable and backing_file carry over to the partition.
      block_device_info info = drive;
      info.name = p;
      info.path = std::string(dev_root) + "/" + p;
      info.whole_disk = false;
      out.push_back(info);
    }
  }
  std::sort(out.begin(), out.end(),
            [](const block_device_info &a, const block_device_info &b) { return a.name < b.name; });
  // Cut after sorting, so the first 24 names stay.
  if (out.size() > 24)
    out.resize(24);
  return out;
}

// DISK_LIST_PHYSICAL wins when both flags are set; with neither, no device is opened and the list
// is null. A device that fails to open gives null, which add_disk skips. The caller ends the list
// with free_disk_list.
disk_list *list_disks_at(const char *sys_root, const char *dev_root, int access_mode, int cache_mode) {
  std::vector<block_device_info> devices;
  if (cache_mode & DISK_LIST_PHYSICAL)
    devices = linux_physical_drives(sys_root, dev_root);
  else if (cache_mode & DISK_LIST_VOLUMES)
    devices = linux_volumes(sys_root, dev_root);
  disk_list *list = nullptr;
  for (const block_device_info &dev : devices)
    list = add_disk(list, file_posix_open(dev.path.c_str(), access_mode));
  return list;
}

// /dev/loop0p1 resolves to the folder of loop0, whose backing file is returned. Other kinds of
// device give an empty string.
std::string loop_backing_file(const char *sys_root, const char *device_path) {
  const char *slash = std::strrchr(device_path, '/');
  const std::string name = slash ? slash + 1 : device_path;
  const std::string dir = sysfs_disk_dir(sys_root, name);
  if (dir.empty())
    return {};
  const std::string disk_name = dir.substr(dir.rfind('/') + 1);
  return is_loop_name(disk_name) ? backing_file_of(sys_root, disk_name) : std::string();
}

namespace {

std::string device_class(const std::string &n) {
  if (is_loop_name(n))
    return "loop device";
  if (has_prefix(n, "nvme"))
    return "NVMe drive";
  if (has_prefix(n, "mmcblk"))
    return "memory card";
  if (has_prefix(n, "vd") || has_prefix(n, "xvd"))
    return "virtual disk";
  if (has_prefix(n, "sd") || has_prefix(n, "hd"))
    return "disk";
  if (has_prefix(n, "sr"))
    return "optical drive";
  if (has_prefix(n, "zram") || has_prefix(n, "ram"))
    return "RAM disk";
  return "other";
}

std::string open_problem(const std::string &path) {
  // O_NONBLOCK keeps the open from waiting on the device. An empty result means that it opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM)
      return "permission denied";
    if (errno == ENOMEDIUM)
      return "no media";
    if (errno == ENOENT)
      return "no device node " + path;
    return std::strerror(errno);
  }
  ::close(fd);
  return {};
}

} // namespace

// Unlike linux_physical_drives, this reports every name list_dir returns, with the first reason
// that applies; an empty reason means the device opened for reading. Name and size are tested
// before the open, so a device they rule out is not opened.
std::vector<block_device_probe> probe_block_devices(const char *sys_root, const char *dev_root) {
  std::vector<block_device_probe> out;
  for (const std::string &n : list_dir(std::string(sys_root) + "/block")) {
    block_device_probe probe;
    probe.name = n;
    probe.kind = device_class(n);
    const std::string sys_dir = std::string(sys_root) + "/block/" + n;
    const bool loop = is_loop_name(n);
    if (loop && backing_file_of(sys_root, n).empty())
      probe.reason = "not bound to a file";
    else if (!loop && !is_drive_name(n))
      probe.reason = "not a kind this list offers";
    else if (trim(read_text_file(sys_dir + "/size")) == "0")
      probe.reason = "no media";
    else
      probe.reason = open_problem(std::string(dev_root) + "/" + n);
    out.push_back(probe);
  }
  return out;
}

// The flag is read from the whole disk's folder, also for a partition. An unknown device or a
// missing flag gives false, so false means removable or unknown.
bool device_is_fixed(const char *sys_root, const char *device_path) {
  const char *slash = std::strrchr(device_path, '/');
  const std::string name = slash ? slash + 1 : device_path;
  const std::string dir = sysfs_disk_dir(sys_root, name);
  if (dir.empty())
    return false;
  return trim(read_text_file(dir + "/removable")) == "0";
}

#ifndef _WIN32
disk_list *list_disks(int access_mode, int cache_mode) { return list_disks_at("/sys", "/dev", access_mode, cache_mode); }
#endif
