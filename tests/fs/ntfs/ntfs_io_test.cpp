// The library's device over a disk object: open and close marks, positions, reads at the
// partition's offset and never outside the partition.
#include <fcntl.h>

#include <gtest/gtest.h>

#include "disk/disk_mem.h"
#include "fs/ntfs/ntfs_test_util.h"
#include "fs/ntfs_private.h"

namespace {

struct glue_fixture {
  std::vector<uint8_t> bytes;
  disk *d;
  ntfs_glue glue{};
  struct ntfs_device *dev;

  glue_fixture() : bytes(8192) {
    for (size_t i = 0; i < bytes.size(); i++)
      bytes[i] = (uint8_t)(i / 512 * 16 + i % 7);
    d = mem_disk_open(bytes);
    glue.d = d;
    glue.part.part_offset = 1024;
    glue.part.part_size = 4096;
    dev = ntfs_device_alloc("/", 0, &ntfs_device_vellumar_io_ops, &glue);
  }
  ~glue_fixture() {
    if (NDevOpen(dev))
      dev->d_ops->close(dev);
    EXPECT_EQ(ntfs_device_free(dev), 0);
    d->close(d);
  }
};

TEST(NtfsDeviceGlue, OpenAndCloseKeepTheLibraryMarks) {
  glue_fixture g;
  EXPECT_EQ(g.dev->d_ops->open(g.dev, O_RDONLY), 0);
  EXPECT_TRUE(NDevOpen(g.dev));
  EXPECT_TRUE(NDevReadOnly(g.dev));
  errno = 0;
  EXPECT_EQ(g.dev->d_ops->open(g.dev, O_RDONLY), -1);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(g.dev->d_ops->close(g.dev), 0);
  EXPECT_FALSE(NDevOpen(g.dev));
  errno = 0;
  EXPECT_EQ(g.dev->d_ops->close(g.dev), -1);
  EXPECT_EQ(errno, EBADF);

  glue_fixture rw;
  EXPECT_EQ(rw.dev->d_ops->open(rw.dev, O_RDWR), 0);
  EXPECT_FALSE(NDevReadOnly(rw.dev));
}

TEST(NtfsDeviceGlue, SeekReadAndPreadWorkFromThePartitionStart) {
  glue_fixture g;
  ASSERT_EQ(g.dev->d_ops->open(g.dev, O_RDONLY), 0);
  EXPECT_EQ(g.dev->d_ops->seek(g.dev, 100, SEEK_SET), 100);
  EXPECT_EQ(g.dev->d_ops->seek(g.dev, 28, SEEK_CUR), 128);
  EXPECT_EQ(g.dev->d_ops->seek(g.dev, 99, 42), 128); // an unknown whence leaves the position
  EXPECT_EQ(g.dev->d_ops->seek(g.dev, -512, SEEK_END), 4096 - 512);

  uint8_t buf[600];
  EXPECT_EQ(g.dev->d_ops->read(g.dev, buf, 512), 512);
  EXPECT_EQ(0, memcmp(buf, g.bytes.data() + 1024 + 4096 - 512, 512));
  EXPECT_EQ(g.glue.position, 4096u);
  // Past the partition's end a read moves nothing and the position stays.
  EXPECT_EQ(g.dev->d_ops->read(g.dev, buf, 1), 0);
  EXPECT_EQ(g.glue.position, 4096u);

  EXPECT_EQ(g.dev->d_ops->pread(g.dev, buf, 600, 10), 600);
  EXPECT_EQ(0, memcmp(buf, g.bytes.data() + 1034, 600));
  EXPECT_EQ(g.glue.position, 4096u);
  // A pread across the partition's end stops there.
  EXPECT_EQ(g.dev->d_ops->pread(g.dev, buf, 600, 4096 - 100), 100);
  EXPECT_EQ(g.dev->d_ops->pread(g.dev, buf, 600, 4096), 0);
}

TEST(NtfsDeviceGlue, UnreadableSectorsGiveShortReads) {
  glue_fixture g;
  mem_disk_state_of(g.d)->bad_sectors.insert(4); // partition bytes 1024 .. 1535
  ASSERT_EQ(g.dev->d_ops->open(g.dev, O_RDONLY), 0);
  uint8_t buf[2048];
  EXPECT_EQ(g.dev->d_ops->pread(g.dev, buf, 2048, 0), 1024);
  EXPECT_EQ(g.dev->d_ops->pread(g.dev, buf, 512, 1024), -1);
  g.dev->d_ops->seek(g.dev, 512, SEEK_SET);
  EXPECT_EQ(g.dev->d_ops->read(g.dev, buf, 1024), 0);
  EXPECT_EQ(g.glue.position, 512u);
  // Nothing is written through a read-only disk.
  EXPECT_LE(g.dev->d_ops->pwrite(g.dev, buf, 512, 0), 0);
  EXPECT_EQ(mem_disk_state_of(g.d)->writes, 0u);
}

TEST(NtfsDeviceGlue, StatAndIoctlAreRefusedWithTheirLogLines) {
  glue_fixture g;
  ntfs_log_capture log;
  struct stat st;
  EXPECT_EQ(g.dev->d_ops->stat(g.dev, &st), -1);
  errno = 0;
  EXPECT_EQ(g.dev->d_ops->ioctl(g.dev, 0, nullptr), -1);
  EXPECT_EQ(errno, ENOTTY);
  EXPECT_EQ(g.dev->d_ops->sync(g.dev), 0);
  EXPECT_TRUE(log.has("ntfs_device_vellumar_io_stat() unimplemented\n"));
  EXPECT_TRUE(log.has("ntfs_device_vellumar_io_ioctl() unimplemented\n"));
}

// Reads are served from whole blocks kept in memory: any read, across block borders and up to the
// partition's end, gives the disk's bytes, and a block is read from the disk once.
TEST(NtfsDeviceGlue, BlockCacheGivesTheDiskBytesAndReadsEachBlockOnce) {
  const uint64_t block = ntfs_block_cache::BLOCK_BYTES;
  std::vector<uint8_t> bytes(3 * block + 8192);
  for (size_t i = 0; i < bytes.size(); i++)
    bytes[i] = (uint8_t)(i * 31 + (i >> 11));
  disk *d = mem_disk_open(bytes);
  ntfs_glue glue{};
  glue.d = d;
  glue.part.part_offset = 1536;
  glue.part.part_size = 2 * block + 4096; // the last block is short
  struct ntfs_device *dev = ntfs_device_alloc("/", 0, &ntfs_device_vellumar_io_ops, &glue);
  ASSERT_EQ(dev->d_ops->open(dev, O_RDONLY), 0);
  struct {
    s64 offset, count, expected;
  } cases[] = {
      {0, 1024, 1024},
      {(s64)block - 100, 300, 300},            // across a block border
      {10, 2 * (s64)block + 100, 2 * (s64)block + 100}, // across two
      {2 * (s64)block + 4000, 1000, 96},       // stops at the partition's end
      {2 * (s64)block + 4096, 10, 0},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> buf((size_t)c.count, 0xEE);
    ASSERT_EQ(dev->d_ops->pread(dev, buf.data(), c.count, c.offset), c.expected) << c.offset;
    EXPECT_EQ(0, memcmp(buf.data(), bytes.data() + 1536 + c.offset, (size_t)c.expected)) << c.offset;
  }
  const unsigned reads = mem_disk_state_of(d)->reads;
  EXPECT_EQ(reads, 3u); // each of the three blocks once
  uint8_t again[512];
  for (s64 at = 0; at < 2 * (s64)block; at += 4096)
    EXPECT_EQ(dev->d_ops->pread(dev, again, sizeof again, at), (s64)sizeof again);
  EXPECT_EQ(mem_disk_state_of(d)->reads, reads);
  dev->d_ops->close(dev);
  EXPECT_EQ(ntfs_device_free(dev), 0);
  d->close(d);
}

} // namespace
