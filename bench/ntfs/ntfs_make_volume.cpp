// Fills a freshly formatted NTFS image (mkntfs) for the listing benchmark, through the NTFS
// library's own file device: DIRS folders (a tenth of them at the top, the rest one level below),
// FILES files spread over them, then DELETED of the files removed again.
//
//   ntfs_make_volume IMAGE FILES DIRS DELETED   (built and run by bench/ntfs_listing.sh)
//
// Every tenth file is non-resident (12 KiB), the others hold a few hundred bytes in their record.
// The deleted files are every (FILES / DELETED)-th one, so they sit in every folder.
#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <string>
#include <vector>

extern "C" {
#include <ntfs-3g/types.h>
#include <ntfs-3g/layout.h>
#include <ntfs-3g/volume.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/unistr.h>
#include <ntfs-3g/logging.h>
}
#undef min
#undef max

namespace {

struct made_file {
  u64 dir;
  u64 record;
  std::string name;
  std::string path; // the library drops its cached entry for this path on deletion
};

std::vector<ntfschar> units(const std::string &name) {
  ntfschar *u = nullptr;
  const int n = ntfs_mbstoucs(name.c_str(), &u);
  std::vector<ntfschar> out(u, u + (n > 0 ? n : 0));
  free(u);
  return out;
}

u64 make(ntfs_volume *vol, u64 dir, const std::string &name, mode_t type, const std::vector<uint8_t> &data) {
  ntfs_inode *dir_ni = ntfs_inode_open(vol, dir);
  if (dir_ni == nullptr)
    return 0;
  const std::vector<ntfschar> u = units(name);
  ntfs_inode *ni = ntfs_create(dir_ni, 0, u.data(), (u8)u.size(), type);
  u64 record = 0;
  if (ni != nullptr) {
    record = ni->mft_no;
    if (!data.empty()) {
      ntfs_attr *na = ntfs_attr_open(ni, AT_DATA, AT_UNNAMED, 0);
      if (na == nullptr || ntfs_attr_pwrite(na, 0, (s64)data.size(), data.data()) != (s64)data.size())
        record = 0;
      if (na != nullptr)
        ntfs_attr_close(na);
    }
    // Closing through the folder keeps the folder's index, changed in memory, the one updated.
    ntfs_inode_close_in_dir(ni, dir_ni);
  }
  ntfs_inode_close(dir_ni);
  return record;
}

// The library's messages, less its notice that a path it was told to forget was not cached.
int quiet_handler(const char *function, const char *file, int line, u32 level, void *data, const char *format,
                  va_list args) {
  if (strstr(format, "inode cache entry") != nullptr)
    return 0;
  return ntfs_log_handler_stderr(function, file, line, level, data, format, args);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s IMAGE FILES DIRS DELETED\n", argv[0]);
    return 1;
  }
  const long files = atol(argv[2]), dirs = atol(argv[3]), deleted = atol(argv[4]);
  ntfs_log_set_handler(quiet_handler);
  ntfs_volume *vol = ntfs_mount(argv[1], 0);
  if (vol == nullptr) {
    fprintf(stderr, "cannot mount %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  std::vector<u64> folders;
  std::vector<std::string> folder_paths;
  const long top = dirs / 10 > 0 ? dirs / 10 : 1;
  for (long i = 0; i < dirs; i++) {
    const bool at_top = i < top;
    const std::string name = (at_top ? "dir" : "sub") + std::to_string(i);
    const u64 r = make(vol, at_top ? (u64)FILE_root : folders[(size_t)(i % top)], name, S_IFDIR, {});
    if (r == 0) {
      fprintf(stderr, "mkdir failed: %s\n", strerror(errno));
      return 1;
    }
    folders.push_back(r);
    folder_paths.push_back((at_top ? std::string() : folder_paths[(size_t)(i % top)]) + "/" + name);
  }
  std::vector<made_file> made;
  for (long i = 0; i < files; i++) {
    const size_t size = i % 10 == 0 ? 12288 : 100 + (size_t)(i % 400);
    std::vector<uint8_t> data(size, (uint8_t)i);
    const size_t folder = (size_t)(i % (long)folders.size());
    const std::string name = "file" + std::to_string(i) + ".dat";
    const u64 r = make(vol, folders[folder], name, S_IFREG, data);
    if (r == 0) {
      fprintf(stderr, "file %ld failed: %s\n", i, strerror(errno));
      return 1;
    }
    made.push_back({folders[folder], r, name, folder_paths[folder] + "/" + name});
  }
  const long step = deleted > 0 ? files / deleted : 0;
  long removed = 0;
  for (long i = 0; step > 0 && i < files && removed < deleted; i += step, removed++) {
    const made_file &f = made[(size_t)i];
    ntfs_inode *dir_ni = ntfs_inode_open(vol, f.dir);
    ntfs_inode *ni = ntfs_inode_open(vol, f.record);
    const std::vector<ntfschar> u = units(f.name);
    // ntfs_delete closes both inodes.
    if (dir_ni == nullptr || ni == nullptr || ntfs_delete(vol, f.path.c_str(), ni, dir_ni, u.data(), (u8)u.size()) != 0) {
      fprintf(stderr, "delete %ld failed: %s\n", i, strerror(errno));
      return 1;
    }
  }
  if (ntfs_umount(vol, FALSE) != 0) {
    fprintf(stderr, "unmount failed: %s\n", strerror(errno));
    return 1;
  }
  printf("%ld folders, %ld files, %ld deleted\n", dirs, files, removed);
  return 0;
}
