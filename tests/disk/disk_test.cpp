/*
 * Exercises the disk layer from the bottom up: in-memory devices, the read cache over them, image
 * files, device enumeration over a made-up sysfs tree, the engine log and the allocator. Most disk
 * tests fill a device with pattern() bytes, call through the disk's own function pointers, and
 * compare the returned data with the source. The memory device's counters show how many requests
 * really reached it and how large the last one was. Where open_cached() wraps a disk, the test
 * closes only the wrapper and looks at the inner disk before that.
 */
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "disk/disk.h"
#include "disk/disk_mem.h"
#include "disk/disk_posix.h"
#include "disk/engine_log.h"
#include "support/fixtures.h"
#include "support/log_capture.h"

namespace {

// The second term tells sectors apart. 512 * 7 is a multiple of 256, so i * 7 alone would repeat
// in every sector, and data from the wrong sector would compare equal. With it, byte 0 is 0 and
// byte 512 is 1. The pattern repeats after 256 sectors, so a read misplaced by exactly 128 KiB
// would go unnoticed.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++)
    v[i] = (uint8_t)(i * 7 + (i >> 9));
  return v;
}


} // namespace

// The unit changes at 10 times a power of 1024, for the decimal and the binary figure alike, and
// both are truncated. 10485759 is one byte short of the change, so it gives 10485759 / 1000 =
// 10485 KB and 10485759 / 1024 = 10239 KiB; one byte more gives 10 MB and 10 MiB.
TEST(SizeText, Boundaries) {
  struct row {
    uint64_t size;
    const char *text;
  } rows[] = {
      {0, "0 B"},
      {10239, "10239 B"},
      {10240, "10 KB / 10 KiB"},
      {10485759, "10485 KB / 10239 KiB"},
      {10485760, "10 MB / 10 MiB"},
      {10737418239ULL, "10737 MB / 10239 MiB"},
      {10737418240ULL, "10 GB / 10 GiB"},
      {10995116277759ULL, "10995 GB / 10239 GiB"},
      {10995116277760ULL, "10 TB / 10 TiB"},
  };
  for (const row &r : rows) {
    char buf[32];
    size_text(buf, r.size);
    EXPECT_STREQ(buf, r.text) << r.size;
  }
}

TEST(AlignedRead, UnalignedGoesThroughOneSpanningRead) {
  const std::vector<uint8_t> bytes = pattern(4096);
  disk *d = mem_disk_open(bytes);
  mem_disk_state *s = mem_disk_state_of(d);
  uint8_t buf[100];
  // Bytes 510 to 609 touch sectors 0 and 1. The start is rounded down to 0 and the end up to 1024,
  // so the device sees one request of 1024 bytes rather than one per sector.
  EXPECT_EQ(d->pread(d, buf, 100, 510), 100);
  EXPECT_EQ(s->reads, 1u);
  EXPECT_EQ(s->last_read_offset, 0u);
  EXPECT_EQ(s->last_read_count, 1024u);
  EXPECT_EQ(0, std::memcmp(buf, bytes.data() + 510, 100));
  // Aligned requests go straight through with the caller's size.
  uint8_t sec[512];
  EXPECT_EQ(d->pread(d, sec, 512, 1024), 512);
  EXPECT_EQ(s->last_read_offset, 1024u);
  EXPECT_EQ(s->last_read_count, 512u);
  d->close(d);
}

TEST(AlignedRead, ShortDeviceReadCountsOnlyTheCallersBytes) {
  // 600 bytes on the device: a read of 100 bytes at 550 gets 50 of them.
  disk *d = mem_disk_open(pattern(600));
  uint8_t buf[100];
  // The filler differs from zero, so the zero at buf[50] below proves that the read cleared the
  // part it could not fill.
  std::memset(buf, 0xEE, sizeof(buf));
  // The aligned request starts at 512, where the device has 88 bytes left. The first 38 of them
  // lie before the caller's offset and must not be counted, which leaves 50.
  EXPECT_EQ(d->pread(d, buf, 100, 550), 50);
  EXPECT_EQ(buf[49], pattern(600)[599]);
  EXPECT_EQ(buf[50], 0);
  d->close(d);
}

TEST(AlignedWrite, ReadModifyWriteKeepsNeighbours) {
  const std::vector<uint8_t> bytes = pattern(2048);
  disk *d = mem_disk_open(bytes, "rw", DISK_ACCESS_WRITE);
  const uint8_t data[4] = {1, 2, 3, 4};
  // Four bytes at 700 lie inside sector 1 (512 to 1023). The whole sector has to be read, patched
  // and written back, so the bytes on either side of the patch are checked too.
  EXPECT_EQ(d->pwrite(d, data, 4, 700), 4);
  const std::vector<uint8_t> &now = mem_disk_state_of(d)->bytes;
  EXPECT_EQ(0, std::memcmp(now.data() + 700, data, 4));
  EXPECT_EQ(now[699], bytes[699]);
  EXPECT_EQ(now[704], bytes[704]);
  EXPECT_EQ(d->written, 1);
  d->close(d);
}

TEST(AlignedWrite, ReadOnlyDiskRefuses) {
  log_capture log(LOG_ALL_LEVELS);
  disk *d = mem_disk_open(pattern(2048));
  const uint8_t data[512] = {};
  // Offset and size are aligned, so the refusal can't come from the read-modify-write path. The
  // write counter shows that the request is turned down before it reaches the device.
  EXPECT_EQ(d->pwrite(d, data, 512, 512), -1);
  EXPECT_EQ(mem_disk_state_of(d)->writes, 0u);
  EXPECT_NE(log.str().find("write refused"), std::string::npos);
  d->close(d);
}

TEST(Cache, ReadInsideReadAheadSlotDoesNoDeviceRead) {
  const std::vector<uint8_t> bytes = pattern(1 << 20);
  disk *raw = mem_disk_open(bytes);
  mem_disk_state *s = mem_disk_state_of(raw);
  disk *d = open_cached(raw, DISK_CACHE_READAHEAD_32K);
  uint8_t buf[512];
  ASSERT_EQ(d->pread(d, buf, 512, 4096), 512);
  EXPECT_EQ(s->reads, 1u);
  EXPECT_EQ(s->last_read_count, 32768u); // read-ahead
  // The first read filled a slot covering 4096 to 36863. This one needs 24096 to 24607, which lies
  // inside it, so the device counter has to stay at 1.
  ASSERT_EQ(d->pread(d, buf, 512, 4096 + 20000), 512);
  EXPECT_EQ(s->reads, 1u);
  EXPECT_EQ(0, std::memcmp(buf, bytes.data() + 24096, 512));
  // A read spanning the slot's end takes the rest from the device.
  uint8_t big[1024];
  // Starts 512 bytes before the slot's end at 36864, so half of the data comes from the slot and
  // half from beyond it. The comparison checks that the two halves join at the right place.
  ASSERT_EQ(d->pread(d, big, 1024, 4096 + 32768 - 512), 1024);
  EXPECT_EQ(0, std::memcmp(big, bytes.data() + 4096 + 32768 - 512, 1024));
  d->close(d);
}

// The mode given to open_cached() decides how much a small read fetches: 8192 or 32768 bytes, or
// just the 512 asked for.
TEST(Cache, ReadAheadModesAndEndOfDisk) {
  struct row {
    int mode;
    unsigned expect;
  } rows[] = {{DISK_LIST_PHYSICAL, 8192}, {DISK_CACHE_READAHEAD_32K, 32768}, {DISK_LIST_VOLUMES, 512}};
  for (const row &r : rows) {
    disk *raw = mem_disk_open(pattern(1 << 20));
    disk *d = open_cached(raw, r.mode);
    uint8_t buf[512];
    ASSERT_EQ(d->pread(d, buf, 512, 0), 512);
    EXPECT_EQ(mem_disk_state_of(raw)->last_read_count, r.expect) << r.mode;
    // No read-ahead beyond the end of the device.
    ASSERT_EQ(d->pread(d, buf, 512, (1 << 20) - 1024), 512);
    // 1024 bytes remain on the device here, yet only the caller's 512 are requested. Read-ahead
    // that would pass the end is dropped, not trimmed to what is left.
    EXPECT_EQ(mem_disk_state_of(raw)->last_read_count, 512u);
    d->close(d);
  }
}

TEST(Cache, WriteInvalidatesOverlappingSlots) {
  disk *raw = mem_disk_open(pattern(65536), "rw", DISK_ACCESS_WRITE);
  mem_disk_state *s = mem_disk_state_of(raw);
  disk *d = open_cached(raw, DISK_CACHE_READAHEAD_32K);
  uint8_t buf[512];
  ASSERT_EQ(d->pread(d, buf, 512, 0), 512);
  // Taken after the first read has filled the slot for 0 to 32767, which also covers the sector
  // written next. If that slot survived the write, the read after it would return the old bytes
  // without raising the counter.
  const unsigned reads = s->reads;
  const uint8_t data[512] = {9};
  ASSERT_EQ(d->pwrite(d, data, 512, 1024), 512);
  EXPECT_EQ(d->written, 1);
  ASSERT_EQ(d->pread(d, buf, 512, 1024), 512);
  EXPECT_GT(s->reads, reads);
  EXPECT_EQ(buf[0], 9);
  d->close(d);
}

TEST(Cache, SectorRetryStopsAtUnreadableSector) {
  const std::vector<uint8_t> bytes = pattern(65536);
  disk *raw = mem_disk_open(bytes);
  // Sector 5 sits in the middle of the eight-sector request below, so the request as a whole fails
  // and has to be retried in smaller pieces.
  mem_disk_state_of(raw)->bad_sectors.insert(5);
  disk *d = open_cached(raw, 0);
  std::vector<uint8_t> buf(8 * 512, 0xEE);
  // The result counts only the sectors before the bad one: 5 * 512 = 2560. Sectors 6 and 7 are
  // readable but are not delivered, because a byte count can't express a gap. The rest of the
  // buffer is zeroed.
  EXPECT_EQ(d->pread(d, buf.data(), (unsigned)buf.size(), 0), 5 * 512);
  EXPECT_EQ(0, std::memcmp(buf.data(), bytes.data(), 5 * 512));
  for (size_t i = 5 * 512; i < buf.size(); i++)
    ASSERT_EQ(buf[i], 0) << i;
  // Read-ahead stays off until a read succeeds; the next good read restores it.
  uint8_t sec[512];
  EXPECT_EQ(d->pread(d, sec, 512, 512 * 20), 512);
  EXPECT_EQ(0, std::memcmp(sec, bytes.data() + 512 * 20, 512));
  d->close(d);
}

TEST(Cache, DescribeCopiesGeometryToWrappedDisk) {
  disk *raw = mem_disk_open(pattern(1 << 20), "/images/card.img");
  disk *d = open_cached(raw, 0);
  d->geometry.cylinders = 7;
  d->geometry.heads = 16;
  d->geometry.sectors = 63;
  // The geometry was set on the wrapper only, and the inner disk is looked at after this call,
  // since describing is what passes it down. "(RO)" appears because the disk was opened without
  // write access.
  EXPECT_STREQ(d->describe(d), "Disk /images/card.img - 1048 KB / 1024 KiB - CHS 7 16 63 (RO)");
  EXPECT_EQ(raw->geometry.heads, 16u);
  d->close(d);
}

// A drive-letter path is shortened to "Drive D:", while other paths, including a physical drive's,
// are printed whole after "Disk". The cylinder count is 1048576 / 512 = 2048 with one head and one
// sector. The short form leaves the geometry out and appends the model if there is one.
TEST(Describe, VolumeAndOtherPaths) {
  struct row {
    const char *device;
    const char *model;
    int mode;
    const char *full;
    const char *brief;
  } rows[] = {
      {"\\\\.\\D:", nullptr, 0, "Drive D: - 1048 KB / 1024 KiB - CHS 2048 1 1 (RO)", "Drive D: - 1048 KB / 1024 KiB (RO)"},
      {"\\\\.\\PhysicalDrive1", "ACME Disk", 0, "Disk \\\\.\\PhysicalDrive1 - 1048 KB / 1024 KiB - CHS 2048 1 1 (RO)",
       "Disk \\\\.\\PhysicalDrive1 - 1048 KB / 1024 KiB (RO) - ACME Disk"},
      {"/dev/sdb", nullptr, DISK_ACCESS_WRITE, "Disk /dev/sdb - 1048 KB / 1024 KiB - CHS 2048 1 1",
       "Disk /dev/sdb - 1048 KB / 1024 KiB"},
  };
  for (const row &r : rows) {
    disk *d = mem_disk_open(pattern(1 << 20), r.device, r.mode);
    if (r.model)
      d->model = strdup(r.model);
    EXPECT_STREQ(d->describe(d), r.full);
    EXPECT_STREQ(d->describe_short(d), r.brief);
    d->close(d);
  }
}

TEST(FixGeometry, Cases) {
  log_capture log(LOG_ALL_LEVELS);
  {
    disk *d = mem_disk_open({});
    // A real size of zero stands for a device that could not tell its size. Both sizes are then
    // computed from the geometry: 1000 * 255 * 63 * 512 = 8225280000.
    d->real_size = 0;
    d->geometry = {1000, 255, 63, 512};
    fix_geometry(d);
    EXPECT_EQ(d->real_size, 8225280000ULL);
    EXPECT_EQ(d->disk_size, 8225280000ULL);
    EXPECT_NE(log.str().find("Fix disk size using CHS\n"), std::string::npos);
    d->close(d);
  }
  {
    // 10000 bytes with geometry 0/1/1 becomes 19 cylinders.
    disk *d = mem_disk_open(pattern(10000), "ten-thousand");
    // 10000 / 512 is 19.5, rounded down to 19 whole cylinders. The disk size keeps the odd bytes
    // and stays 10000, so the geometry may describe less than the disk holds.
    EXPECT_EQ(d->geometry.cylinders, 19u);
    EXPECT_EQ(d->disk_size, 10000u);
    EXPECT_NE(log.str().find("Fix cylinder count for ten-thousand: number of cylinders 0 !=  19 (calculated)\n"),
              std::string::npos);
    d->close(d);
  }
  {
    // Too small for one cylinder: stays at 1.
    disk *d = mem_disk_open(pattern(100));
    // 100 / 512 gives 0, which is raised to 1 so that the geometry never describes a disk without
    // cylinders.
    EXPECT_EQ(d->geometry.cylinders, 1u);
    d->close(d);
  }
}

// Disks are told apart by device path alone. The third one differs in size (2048 against 1024) but
// has the path of the first, so the first stays and the list keeps two entries in the order they
// were added. Adding null leaves the list as it was, so the result of an open that failed can be
// passed straight in.
TEST(DiskList, DuplicateDeviceIsClosedNotAdded) {
  disk_list *list = nullptr;
  list = add_disk(list, mem_disk_open(pattern(1024), "same"));
  list = add_disk(list, mem_disk_open(pattern(1024), "other"));
  list = add_disk(list, mem_disk_open(pattern(2048), "same"));
  list = add_disk(list, nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->d->device, "same");
  EXPECT_EQ(list->d->disk_size, 1024u);
  ASSERT_NE(list->next, nullptr);
  EXPECT_STREQ(list->next->d->device, "other");
  // Entries are linked both ways, so an append has to set prev as well as next.
  EXPECT_EQ(list->next->prev, list);
  EXPECT_EQ(list->next->next, nullptr);
  free_disk_list(list);
}

TEST(Concurrency, ParallelReadsOfOneCachedDisk) {
  const std::vector<uint8_t> bytes = pattern(1 << 20);
  disk *d = open_cached(mem_disk_open(bytes), DISK_CACHE_READAHEAD_32K);
  std::vector<std::thread> threads;
  // Worker threads only count mismatches here; the expectation itself runs once, after the join.
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      std::vector<uint8_t> buf(3000);
      for (int i = 0; i < 500; i++) {
        // The modulus keeps each 3000-byte read inside the disk. Successive offsets are 7919
        // apart, so a 32 KiB slot serves about four reads of a thread before a new one is needed.
        // Hits, misses and slot replacement by other threads therefore mix.
        const uint64_t off = ((uint64_t)(i * 7919 + t * 104729) % ((1 << 20) - 3000));
        if (d->pread(d, buf.data(), 3000, off) != 3000 || std::memcmp(buf.data(), bytes.data() + off, 3000) != 0)
          bad++;
      }
    });
  }
  for (std::thread &th : threads)
    th.join();
  EXPECT_EQ(bad.load(), 0);
  // All readers have been joined by now; closing earlier would pull the cache from under them.
  d->close(d);
}

// ---- POSIX back end ----

TEST(PosixBackend, ImageFileOpensReadOnlyAndReads) {
  const std::string dir = scratch_dir("posix");
  const std::string path = dir + "/image.img";
  const std::vector<uint8_t> bytes = pattern(10000);
  write_file_bytes(path, bytes);
  disk *d = file_posix_open(path.c_str(), DISK_ACCESS_IMAGE);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->sector_size, 512u);
  EXPECT_EQ(d->real_size, 10000u);
  // Same rule as for a memory disk: 10000 / 512 rounded down, with one head and one sector per
  // track.
  EXPECT_EQ(d->geometry.cylinders, 19u);
  EXPECT_EQ(d->geometry.heads, 1u);
  EXPECT_EQ(d->geometry.sectors, 1u);
  uint8_t buf[700];
  // The range 9000 to 9699 is unaligned at both ends and crosses the sector boundary at 9216.
  EXPECT_EQ(d->pread(d, buf, 700, 9000), 700);
  EXPECT_EQ(0, std::memcmp(buf, bytes.data() + 9000, 700));
  d->close(d);
}

TEST(PosixBackend, PartialReadAtEndIsLoggedAndZeroFilled) {
  log_capture log(LOG_ALL_LEVELS);
  const std::string path = scratch_dir("posix-end") + "/image.img";
  write_file_bytes(path, pattern(8192));
  disk *d = file_posix_open(path.c_str(), DISK_ACCESS_IMAGE);
  ASSERT_NE(d, nullptr);
  std::vector<uint8_t> buf(4096, 0xEE);
  // The read starts at 7168 in an 8192-byte file, so 1024 bytes are there and 3072 are missing.
  // The count tells the caller how much is real; the rest is zeroed rather than left with the 0xEE
  // filler.
  EXPECT_EQ(d->pread(d, buf.data(), 4096, 8192 - 1024), 1024);
  EXPECT_NE(log.str().find("Partial read\n"), std::string::npos);
  for (size_t i = 1024; i < 4096; i++)
    ASSERT_EQ(buf[i], 0);
  // Wholly past the end: 0, silently.
  const std::string before = log.str();
  EXPECT_EQ(d->pread(d, buf.data(), 512, 16384), 0);
  // The log is compared with a copy taken just before the call, so a new message of any wording
  // would be noticed.
  EXPECT_EQ(log.str(), before);
  d->close(d);
}

// All three cases give null rather than a disk of size zero: a path that doesn't exist, a file
// with no bytes, and a directory. The empty file is the one that can be opened, so what fails
// there is finding a size.
TEST(PosixBackend, MissingAndEmptyFilesGiveNoDisk) {
  log_capture log(LOG_ALL_LEVELS);
  const std::string dir = scratch_dir("posix-missing");
  EXPECT_EQ(file_posix_open((dir + "/nothing.img").c_str(), DISK_ACCESS_IMAGE), nullptr);
  write_file_bytes(dir + "/empty.img", {});
  EXPECT_EQ(file_posix_open((dir + "/empty.img").c_str(), DISK_ACCESS_IMAGE), nullptr);
  EXPECT_NE(log.str().find("Warning: can't get size for"), std::string::npos);
  EXPECT_EQ(file_posix_open(dir.c_str(), DISK_ACCESS_IMAGE), nullptr);
}

TEST(PosixBackend, ImageIsNeverWritten) {
  const std::string path = scratch_dir("posix-ro") + "/image.img";
  write_file_bytes(path, pattern(65536));
  const std::string before = sha256_file(path);
  disk *d = open_cached(file_posix_open(path.c_str(), DISK_ACCESS_IMAGE), DISK_CACHE_READAHEAD_32K);
  ASSERT_NE(d, nullptr);
  std::vector<uint8_t> buf(4096);
  // Steps of 1000 with 777-byte reads give mostly unaligned requests. The last one starts at 65000
  // and runs past the end at 65536, so the partial-read path is covered as well.
  for (uint64_t off = 0; off < 65536; off += 1000)
    d->pread(d, buf.data(), 777, off);
  EXPECT_EQ(d->pwrite(d, buf.data(), 512, 0), -1);
  // Flushing a disk that was never written reports success, although the write before it was
  // refused.
  EXPECT_EQ(d->flush(d), 0);
  d->close(d);
  // Hashed after the close, so anything written while closing would show up too.
  EXPECT_EQ(sha256_file(path), before);
}

// ---- Linux device enumeration over a fake sysfs tree ----

namespace {

// Creates the parent directories first, so a single call can build a whole branch of the tree. An
// existing parent is no error.
void touch(const std::string &path, const std::string &text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  write_file_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

} // namespace

TEST(LinuxDevices, DrivesAndVolumesFromSysfs) {
  const std::string root = scratch_dir("sysfs");
  const std::string sys = root + "/sys", dev = root + "/dev";
  // sda: two partitions; sdb: removable, no partitions, holds data; vdc: no partitions, blank;
  // loop0 and sr0 are not drives.
  touch(sys + "/block/sda/removable", "0\n");
  touch(sys + "/block/sda/sda1/partition", "1\n");
  touch(sys + "/block/sda/sda2/partition", "2\n");
  // A subdirectory of a drive without a "partition" file; it must not be taken for a partition.
  touch(sys + "/block/sda/queue/x", "");
  touch(sys + "/block/sdb/removable", "1\n");
  touch(sys + "/block/vdc/removable", "0\n");
  touch(sys + "/block/loop0/removable", "0\n");
  touch(sys + "/block/sr0/removable", "1\n");
  write_file_bytes(dev + "/sda", pattern(4096));
  write_file_bytes(dev + "/sda1", pattern(2048));
  write_file_bytes(dev + "/sda2", pattern(2048));
  write_file_bytes(dev + "/sdb", pattern(8192));
  write_file_bytes(dev + "/vdc", std::vector<uint8_t>(8192, 0));

  std::vector<block_device_info> drives = linux_physical_drives(sys.c_str(), dev.c_str());
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[0].name, "sda");
  EXPECT_EQ(drives[1].name, "sdb");
  EXPECT_TRUE(drives[1].removable);
  EXPECT_EQ(drives[2].name, "vdc");

  // A drive with partitions is represented by them, so sda itself is missing. A drive without any
  // can hold a file system directly and is offered whole, but only if it has content: sdb has
  // pattern bytes and is listed, vdc is all zeros and is not.
  std::vector<block_device_info> volumes = linux_volumes(sys.c_str(), dev.c_str());
  ASSERT_EQ(volumes.size(), 3u);
  EXPECT_EQ(volumes[0].name, "sda1");
  EXPECT_EQ(volumes[1].name, "sda2");
  EXPECT_EQ(volumes[2].name, "sdb");

  // A partition has no "removable" file of its own in this tree, so the answer for sda2 has to
  // come from its parent drive sda.
  EXPECT_TRUE(device_is_fixed(sys.c_str(), (dev + "/sda2").c_str()));
  EXPECT_FALSE(device_is_fixed(sys.c_str(), (dev + "/sdb").c_str()));

  disk_list *list = list_disks_at(sys.c_str(), dev.c_str(), 0, DISK_LIST_VOLUMES);
  unsigned n = 0;
  for (disk_list *e = list; e; e = e->next)
    n++;
  EXPECT_EQ(n, 3u);
  free_disk_list(list);
  // With neither physical drives nor volumes requested there is nothing to list, and the empty
  // list is a null pointer.
  EXPECT_EQ(list_disks_at(sys.c_str(), dev.c_str(), 0, 0), nullptr);
}

TEST(LinuxDevices, BoundLoopDevicesCountAsDrivesAndEveryDeviceSaysWhyItIsLeftOut) {
  const std::string root = scratch_dir("sysfs-loop");
  const std::string sys = root + "/sys", dev = root + "/dev";
  // loop1 is bound to an image and has a partition; loop0 is not bound; sdc reports no media; sdd
  // has no device node; zram0 is not a kind the list offers; sde opens.
  touch(sys + "/block/loop0/removable", "0\n");
  touch(sys + "/block/loop1/removable", "0\n");
  touch(sys + "/block/loop1/loop/backing_file", "/images/card.img\n");
  touch(sys + "/block/loop1/loop1p1/partition", "1\n");
  touch(sys + "/block/sdc/removable", "1\n");
  touch(sys + "/block/sdc/size", "0\n");
  touch(sys + "/block/sdd/removable", "1\n");
  touch(sys + "/block/sde/removable", "0\n");
  touch(sys + "/block/zram0/size", "1024\n");
  write_file_bytes(dev + "/loop1", pattern(4096));
  write_file_bytes(dev + "/loop1p1", pattern(2048));
  write_file_bytes(dev + "/sdc", {});
  write_file_bytes(dev + "/sde", pattern(4096));

  const std::vector<block_device_info> drives = linux_physical_drives(sys.c_str(), dev.c_str());
  std::vector<std::string> names;
  for (const block_device_info &d : drives)
    names.push_back(d.name);
  // The drive list goes by kind and loop binding, not by whether the device can be opened: sdc has
  // no media and sdd has no node, yet both appear. Telling the user why they can't be used is left
  // to the probe below.
  EXPECT_EQ(names, (std::vector<std::string>{"loop1", "sdc", "sdd", "sde"}));
  EXPECT_EQ(drives[0].backing_file, "/images/card.img");
  EXPECT_EQ(drives[3].backing_file, "");
  const std::vector<block_device_info> volumes = linux_volumes(sys.c_str(), dev.c_str());
  ASSERT_FALSE(volumes.empty());
  EXPECT_EQ(volumes[0].name, "loop1p1");
  // The partition's own directory has no backing file, so the lookup has to go up to loop1. The
  // newline that ends the sysfs text is stripped.
  EXPECT_EQ(loop_backing_file(sys.c_str(), (dev + "/loop1p1").c_str()), "/images/card.img");
  EXPECT_EQ(loop_backing_file(sys.c_str(), (dev + "/sde").c_str()), "");

  // An empty reason marks a device that can be used. Probes are compared with the rows by index,
  // so the rows must stay sorted by name.
  struct row {
    const char *name, *kind, *reason;
  } rows[] = {
      {"loop0", "loop device", "not bound to a file"},
      {"loop1", "loop device", ""},
      {"sdc", "disk", "no media"},
      {"sdd", "disk", nullptr}, // no device node: the reason names it
      {"sde", "disk", ""},
      {"zram0", "RAM disk", "not a kind this list offers"},
  };
  const std::vector<block_device_probe> probes = probe_block_devices(sys.c_str(), dev.c_str());
  // Has to be an ASSERT: the loop below indexes rows with the probe count.
  ASSERT_EQ(probes.size(), std::size(rows));
  for (size_t i = 0; i < probes.size(); i++) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(probes[i].name, rows[i].name);
    EXPECT_EQ(probes[i].kind, rows[i].kind);
    if (rows[i].reason != nullptr) {
      EXPECT_EQ(probes[i].reason, rows[i].reason);
    } else {
      EXPECT_NE(probes[i].reason.find(dev + "/sdd"), std::string::npos) << probes[i].reason;
    }
  }
}

// ---- engine log ----

TEST(EngineLog, MaskSinkAndReturnValue) {
  log_capture log(LOG_ALL_LEVELS);
  // The return value is the number of characters written: "hello 42" and the newline make 9. A
  // message stopped by the mask, or sent when no log is open, returns 0.
  EXPECT_EQ(log_msg(LOG_INFO, "hello %d\n", 42), 9);
  const unsigned old = log_set_mask(0);
  EXPECT_EQ(log_msg(LOG_INFO, "hidden\n"), 0);
  log_set_mask(old);
  EXPECT_EQ(log_msg(LOG_GEOMETRY, "geo\n"), 4);
  // The default mask leaves geometry messages out, so the same level that was written a moment ago
  // is now dropped.
  log_set_mask(LOG_DEFAULT_MASK);
  EXPECT_EQ(log_msg(LOG_GEOMETRY, "filtered\n"), 0);
  EXPECT_EQ(log.str(), "hello 42\ngeo\n");
  log_close();
  EXPECT_EQ(log_msg(LOG_INFO, "no sink\n"), 0);
}

TEST(EngineLog, MessageBufferLinesOverflowAndFlush) {
  log_capture log(LOG_ALL_LEVELS);
  msg_buffer_reset();
  msg_buffer_add("first %s", "line");
  // The first call ended without a newline, so its line is still open and this text continues it.
  // Only a newline completes a line, which is why three pieces of text make two lines.
  msg_buffer_add(" continued\nsecond\n");
  EXPECT_EQ(msg_buffer_count(), 2u);
  char line[MSG_BUFFER_LINE_MAX + 1];
  msg_buffer_line(0, line);
  EXPECT_STREQ(line, "first line continued");
  // Writes the stored lines to the log in order, each with its newline, and empties the buffer.
  msg_buffer_flush();
  EXPECT_EQ(log.str(), "first line continued\nsecond\n");
  EXPECT_EQ(msg_buffer_count(), 0u);

  // Long lines are cut at 255 characters; lines beyond 200 are dropped with one warning.
  msg_buffer_add("%s\n", std::string(400, 'x').c_str());
  msg_buffer_line(0, line);
  EXPECT_EQ(std::strlen(line), 255u);
  // The long line already takes one of the 200 places, so 199 of these fit and 51 are dropped.
  for (int i = 0; i < 250; i++)
    msg_buffer_add("line %d\n", i);
  EXPECT_EQ(msg_buffer_count(), 200u);
  const std::string text = log.str();
  const std::string warning = "Buffer can't store more than 200 lines.\n";
  ASSERT_NE(text.find(warning), std::string::npos);
  // The first and the last occurrence are the same one, so 51 dropped lines gave a single warning.
  EXPECT_EQ(text.find(warning), text.rfind(warning));
  // The buffer belongs to the process, not to this test; lines left in it would turn up in
  // whichever test uses it next.
  msg_buffer_reset();
}

// ---- allocation failure ----

#include "disk/engine_alloc.h"

TEST(EngineAllocDeathTest, OutOfMemoryLogsSizeAndExits) {
  const std::string path = scratch_dir("oom") + "/log.txt";
  // EXPECT_EXIT runs this in a child process, so the exit ends only the child, and the parent
  // learns the message from the log file. Both ways of allocating have to end alike: eng_alloc()
  // and plain operator new.
  auto run = [&](bool use_new) {
    log_open(path.c_str());
    // 2 to the power 62 is 4611686018427387904, far beyond any address space in use, so the
    // request fails whatever memory the machine has.
    const size_t huge = (size_t)1 << 62;
    if (use_new) {
      // Volatile, and written to, so that the compiler can't leave out the allocation as unused.
      volatile char *p = new char[huge];
      p[0] = 1;
    } else {
      eng_alloc(huge);
    }
    // Reached only if the allocation returned. Code 0 then fails the expectation of code 1.
    std::exit(0);
  };
  EXPECT_EXIT(run(false), testing::ExitedWithCode(1), "");
  std::vector<uint8_t> text = read_file_bytes(path);
  EXPECT_EQ(std::string(text.begin(), text.end()), "\nCan't allocate 4611686018427387904 bytes of memory.\n");
  // Without this, the second check could pass on the text left by the first run.
  std::filesystem::remove(path);
  EXPECT_EXIT(run(true), testing::ExitedWithCode(1), "");
  text = read_file_bytes(path);
  EXPECT_EQ(std::string(text.begin(), text.end()), "\nCan't allocate 4611686018427387904 bytes of memory.\n");
}

// Callers may rely on fresh memory being zero, so fields they don't set start out as 0 or null.
TEST(EngineAlloc, ZeroFilled) {
  uint8_t *p = static_cast<uint8_t *>(eng_alloc(4096));
  for (int i = 0; i < 4096; i++)
    ASSERT_EQ(p[i], 0);
  eng_free(p);
}
