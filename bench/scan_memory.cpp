// scan_memory [--dir DIR] [--small N] [--large N] [--only raw|fat] [--keep]
//
// The memory a scan needs per file it finds. Two kinds of image are made, each for a small and a
// large number of files N, and scanned the way `kovrinta scan` scans them (the scan job filing into
// the catalogue), each scan in a child process of its own whose peak resident memory comes from
// wait4:
//   raw  N sectors of 512 bytes, each holding a 102-byte bitmap whose header gives its exact size:
//        the carving pass (--stage deep) turns each into one short candidate;
//   fat  a FAT32 volume (512-byte clusters, sparse file) of N one-byte files, 1,000 to a folder,
//        each in its own cluster: the file-system stage (--stage fs) lists each as one entry.
// For each kind it prints the files found, the peak RSS of both scans, the bytes per file
// ((large - small) / (N large - N small)), the fixed base that leaves (small - N small x bytes per
// file) and how long the scans took. The images go into DIR (default $TMPDIR, else /tmp) and are
// removed once scanned (--keep leaves them).
//
// The scan itself runs in `scan_memory --child fs|deep IMAGE`, the program run again by its parent
// so that the generator's memory is not counted; it prints "items N seconds S".
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "control/scan_job.h"

namespace {

constexpr unsigned SECTOR = 512;

void put16(uint8_t *p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}

void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++)
    p[i] = (uint8_t)(v >> (8 * i));
}

bool write_at(int fd, const uint8_t *data, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, (off_t)offset);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= (size_t)n;
    offset += (uint64_t)n;
  }
  return true;
}

// ---- the raw image: one bitmap per sector ----

constexpr uint32_t BITMAP_SIZE = 102; // 54-byte headers and 4 x 4 pixels of 3 bytes

bool make_raw(const std::string &path, uint64_t files) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    return false;
  uint8_t bitmap[SECTOR] = {};
  bitmap[0] = 'B';
  bitmap[1] = 'M';
  put32(bitmap + 2, BITMAP_SIZE);
  put32(bitmap + 10, 54); // pixel data offset
  put32(bitmap + 14, 40); // info header
  put32(bitmap + 18, 4);  // width
  put32(bitmap + 22, 4);  // height
  put16(bitmap + 26, 1);  // planes
  put16(bitmap + 28, 24); // bits per pixel
  put32(bitmap + 34, BITMAP_SIZE - 54);
  for (uint32_t i = 54; i < BITMAP_SIZE; i++)
    bitmap[i] = (uint8_t)(i * 37);
  constexpr uint64_t per_chunk = 2048;
  std::vector<uint8_t> chunk(per_chunk * SECTOR);
  for (uint64_t s = 0; s < per_chunk; s++)
    std::memcpy(chunk.data() + s * SECTOR, bitmap, SECTOR);
  bool ok = true;
  for (uint64_t done = 0; ok && done < files; done += per_chunk) {
    const uint64_t n = std::min(per_chunk, files - done);
    ok = write_at(fd, chunk.data(), n * SECTOR, done * SECTOR);
  }
  return close(fd) == 0 && ok;
}

// ---- the FAT32 volume ----

constexpr uint32_t RESERVED_SECTORS = 32;
constexpr uint32_t FILES_PER_FOLDER = 1000;
constexpr uint32_t END_OF_CHAIN = 0x0FFFFFFF;
constexpr uint16_t ENTRY_DATE = ((2024 - 1980) << 9) | (3 << 5) | 14;
constexpr uint16_t ENTRY_TIME = (12 << 11) | (30 << 5);

void dir_entry(uint8_t *e, const char name83[11], uint8_t attributes, uint32_t cluster, uint32_t size) {
  std::memcpy(e, name83, 11);
  e[11] = attributes;
  put16(e + 14, ENTRY_TIME);
  put16(e + 16, ENTRY_DATE);
  put16(e + 18, ENTRY_DATE);
  put16(e + 20, (uint16_t)(cluster >> 16));
  put16(e + 22, ENTRY_TIME);
  put16(e + 24, ENTRY_DATE);
  put16(e + 26, (uint16_t)cluster);
  put32(e + 28, size);
}

uint32_t clusters_for(uint64_t bytes) { return (uint32_t)((bytes + SECTOR - 1) / SECTOR); }

// Layout: the root folder's clusters from cluster 2, then each folder's clusters followed by the
// clusters of its files (one each). Free clusters stay zero in the FATs and are never written.
bool make_fat(const std::string &path, uint64_t files) {
  const uint32_t folders = (uint32_t)((files + FILES_PER_FOLDER - 1) / FILES_PER_FOLDER);
  const uint32_t root_clusters = clusters_for((uint64_t)(folders + 1) * 32); // + the volume label
  std::vector<uint32_t> in_folder(folders), folder_clusters(folders);
  uint64_t used = root_clusters;
  for (uint32_t f = 0; f < folders; f++) {
    in_folder[f] = (uint32_t)std::min<uint64_t>(FILES_PER_FOLDER, files - (uint64_t)f * FILES_PER_FOLDER);
    folder_clusters[f] = clusters_for((uint64_t)(in_folder[f] + 2) * 32); // + "." and ".."
    used += folder_clusters[f] + in_folder[f];
  }
  // Beyond the 65,525 clusters below which a volume is not FAT32, with some free room.
  const uint32_t clusters = (uint32_t)std::max<uint64_t>(used + used / 16 + 64, 70000);
  const uint32_t fat_sectors = clusters_for(((uint64_t)clusters + 2) * 4);
  const uint64_t data_start = RESERVED_SECTORS + 2ULL * fat_sectors; // in sectors
  const uint64_t total_sectors = data_start + clusters;
  auto cluster_offset = [&](uint32_t c) { return (data_start + c - 2) * SECTOR; };

  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    return false;
  bool ok = ftruncate(fd, (off_t)(total_sectors * SECTOR)) == 0;

  uint8_t boot[SECTOR] = {};
  const uint8_t jump[3] = {0xEB, 0x58, 0x90};
  std::memcpy(boot, jump, 3);
  std::memcpy(boot + 3, "KOVRINTA", 8);
  put16(boot + 11, SECTOR);
  boot[13] = 1; // sectors per cluster
  put16(boot + 14, RESERVED_SECTORS);
  boot[16] = 2; // FATs
  boot[21] = 0xF8;
  put16(boot + 24, 63);
  put16(boot + 26, 255);
  put32(boot + 32, (uint32_t)total_sectors);
  put32(boot + 36, fat_sectors);
  put32(boot + 44, 2); // root folder cluster
  put16(boot + 48, 1); // FSInfo sector
  put16(boot + 50, 6); // backup boot sector
  boot[64] = 0x80;
  boot[66] = 0x29;
  put32(boot + 67, 0x20240314);
  std::memcpy(boot + 71, "SCANMEMORY ", 11);
  std::memcpy(boot + 82, "FAT32   ", 8);
  boot[510] = 0x55;
  boot[511] = 0xAA;
  uint8_t info[SECTOR] = {};
  put32(info, 0x41615252);
  put32(info + 484, 0x61417272);
  put32(info + 488, (uint32_t)(clusters - used));
  put32(info + 492, (uint32_t)(used + 2));
  put32(info + 508, 0xAA550000);
  for (uint64_t at : {0ULL, 6ULL})
    ok = ok && write_at(fd, boot, SECTOR, at * SECTOR) && write_at(fd, info, SECTOR, (at + 1) * SECTOR);

  // The FAT: a chain for each folder, an end of chain for each file.
  std::vector<uint32_t> fat(2 + used, 0);
  fat[0] = 0x0FFFFFF8;
  fat[1] = END_OF_CHAIN;
  auto chain = [&](uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; i++)
      fat[first + i] = i + 1 < count ? first + i + 1 : END_OF_CHAIN;
  };
  chain(2, root_clusters);

  std::vector<uint8_t> root((size_t)root_clusters * SECTOR, 0);
  dir_entry(root.data(), "SCANMEMORY ", 0x08, 0, 0);
  uint32_t next = 2 + root_clusters;
  for (uint32_t f = 0; ok && f < folders; f++) {
    const uint32_t first = next;
    char name[12];
    std::snprintf(name, sizeof name, "DIR%05u   ", (f + 1) % 100000);
    dir_entry(root.data() + (f + 1) * 32, name, 0x10, first, 0);
    chain(first, folder_clusters[f]);
    // The folder's clusters and its files' clusters, written in one go.
    std::vector<uint8_t> block((size_t)(folder_clusters[f] + in_folder[f]) * SECTOR, 0);
    dir_entry(block.data(), ".          ", 0x10, first, 0);
    dir_entry(block.data() + 32, "..         ", 0x10, 0, 0);
    for (uint32_t i = 0; i < in_folder[f]; i++) {
      const uint32_t cluster = first + folder_clusters[f] + i;
      std::snprintf(name, sizeof name, "FILE%04uTXT", (i + 1) % 10000);
      dir_entry(block.data() + (i + 2) * 32, name, 0x20, cluster, 1);
      fat[cluster] = END_OF_CHAIN;
      block[(size_t)(folder_clusters[f] + i) * SECTOR] = (uint8_t)('a' + i % 26);
    }
    ok = write_at(fd, block.data(), block.size(), cluster_offset(first));
    next = first + folder_clusters[f] + in_folder[f];
  }
  ok = ok && write_at(fd, root.data(), root.size(), cluster_offset(2));
  std::vector<uint8_t> fat_bytes(fat.size() * 4);
  for (size_t i = 0; i < fat.size(); i++)
    put32(fat_bytes.data() + i * 4, fat[i]);
  for (uint64_t copy = 0; copy < 2; copy++)
    ok = ok && write_at(fd, fat_bytes.data(), fat_bytes.size(), (RESERVED_SECTORS + copy * fat_sectors) * SECTOR);
  return close(fd) == 0 && ok;
}

// ---- the child: one scan as the command line runs it ----

int run_child(const char *stage, const char *image) {
  message_queue port;
  scan_page page(port);
  page.recovery_mode = MODE_FORMATTED; // the command line's default ("full")
  page.target_path = image;
  page.partition_number = 1;
  page.stages = std::strcmp(stage, "fs") == 0 ? STAGE_FS : STAGE_DEEP;
  set_scan_poll_ms(200);
  const auto started = std::chrono::steady_clock::now();
  if (start_scan(page) != 0) {
    std::fprintf(stderr, "scan_memory: cannot scan %s\n", image);
    return 1;
  }
  while (!scan_finished()) {
    port.pump(200);
    if (scan_state.worker_result.load() == SCAN_NO_PARTITION) {
      std::fprintf(stderr, "scan_memory: no partition on %s\n", image);
      return 1;
    }
  }
  port.pump(0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("items %d seconds %.3f\n", page.cat.found_count(), seconds);
  std::fflush(stdout);
  // The peak is behind us: the results are not freed one by one.
  _exit(0);
}

// ---- the parent ----

struct scan_figures {
  bool ok = false;
  long items = 0;
  double seconds = 0;
  double peak_mib = 0;
};

scan_figures scan_in_child(const char *self, const char *stage, const std::string &image) {
  scan_figures r;
  int out[2];
  if (pipe(out) != 0)
    return r;
  const pid_t pid = fork();
  if (pid < 0)
    return r;
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(self, self, "--child", stage, image.c_str(), (char *)nullptr);
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0)
      text.append(buf, (size_t)n);
  close(out[0]);
  int status = 0;
  struct rusage ru {};
  while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  r.peak_mib = ru.ru_maxrss / 1024.0;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         std::sscanf(text.c_str(), "items %ld seconds %lf", &r.items, &r.seconds) == 2;
  return r;
}

struct kind {
  const char *name;
  const char *stage;
  const char *what;
  bool (*make)(const std::string &, uint64_t);
};

const kind KINDS[] = {
    {"raw", "deep", "carved candidates", make_raw},
    {"fat", "fs", "FAT32 entries", make_fat},
};

int usage() {
  std::fprintf(stderr, "usage: scan_memory [--dir DIR] [--small N] [--large N] [--only raw|fat] [--keep]\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
    return run_child(argv[2], argv[3]);
  const char *tmp = std::getenv("TMPDIR");
  std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  uint64_t small = 10000, large = 1000000;
  std::string only;
  bool keep = false;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--dir" && has_value)
      dir = argv[++i];
    else if (a == "--small" && has_value)
      small = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--large" && has_value)
      large = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--only" && has_value)
      only = argv[++i];
    else if (a == "--keep")
      keep = true;
    else
      return usage();
  }
  if (small == 0 || large <= small || large > 50000000)
    return usage();
  if (!only.empty() && only != "raw" && only != "fat")
    return usage();
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0)
    return 1;
  self[len] = '\0';

  int status = 0;
  std::printf("%-5s %-18s %10s %10s %12s %12s %10s %10s %9s %9s\n", "kind", "items", "N small", "N large",
              "peak small", "peak large", "bytes/item", "base MiB", "s small", "s large");
  std::fflush(stdout);
  for (const kind &k : KINDS) {
    if (!only.empty() && only != k.name)
      continue;
    scan_figures f[2];
    const uint64_t counts[2] = {small, large};
    for (int i = 0; i < 2; i++) {
      const std::string image = dir + "/scan_memory-" + std::to_string(getpid()) + "-" + k.name + "-" +
                                std::to_string(counts[i]) + ".img";
      const auto t0 = std::chrono::steady_clock::now();
      if (!k.make(image, counts[i])) {
        std::fprintf(stderr, "scan_memory: cannot write %s\n", image.c_str());
        unlink(image.c_str());
        return 1;
      }
      const double made = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      f[i] = scan_in_child(self, k.stage, image);
      std::fprintf(stderr, "scan_memory: %s, %" PRIu64 " files: image made in %.1f s, %ld %s in %.1f s, peak RSS %.1f MiB%s\n",
                   k.name, counts[i], made, f[i].items, k.what, f[i].seconds, f[i].peak_mib, f[i].ok ? "" : " (scan FAILED)");
      if (!keep)
        unlink(image.c_str());
      if (f[i].ok && (uint64_t)f[i].items != counts[i]) {
        std::fprintf(stderr, "scan_memory: %s: %ld files found, %" PRIu64 " made\n", k.name, f[i].items, counts[i]);
        status = 1;
      }
    }
    if (!f[0].ok || !f[1].ok) {
      status = 1;
      continue;
    }
    const double per_item = (f[1].peak_mib - f[0].peak_mib) * 1048576.0 / (double)(f[1].items - f[0].items);
    const double base = f[0].peak_mib - per_item * (double)f[0].items / 1048576.0;
    std::printf("%-5s %-18s %10ld %10ld %8.1f MiB %8.1f MiB %10.1f %10.1f %9.2f %9.2f\n", k.name, k.what, f[0].items,
                f[1].items, f[0].peak_mib, f[1].peak_mib, per_item, base, f[0].seconds, f[1].seconds);
    std::fflush(stdout);
  }
  return status;
}
