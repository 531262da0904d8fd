// ext2/ext3/ext4: the whole file system from its start (length from the block count and block size),
// the superblocks and directory blocks recorded as structure, and the superblocks inside a file
// system being recovered that must not cut it short.
#include <gtest/gtest.h>

#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

harness_options both_ext(unsigned blocksize, int fill) {
  return {.blocksize = blocksize, .formats = {&format_ext2_sb, &format_ext2_fs}, .fill = fill};
}

bytes from(const bytes &image, size_t offset, size_t n) {
  return bytes(image.begin() + (long)offset, image.begin() + (long)(offset + n));
}

TEST(ExtFilesystem, SampleImagesHaveTheirExactLength) {
  for (const char *path : {"documents/ext2.fs.xz", "documents/ext4.fs.xz"}) {
    const bytes image = load_sample(path);
    for (unsigned bs : {512u, 1024u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        // The superblock and directory checks are registered too: the blocks of the file system they
        // recognise must not end it.
        const handler_outcome o = run_handler(format_ext2_fs, image, both_ext(bs, fill));
        EXPECT_EQ(o.extension, "ext") << path;
        EXPECT_EQ(o.length, image.size()) << path << " " << bs;
        EXPECT_EQ(o.end, END_STOP) << path << " " << bs << " " << harness_end_name(o.end);
        EXPECT_EQ(o.mtime, (int64_t)read_le32(image.data(), 1024 + 48)) << path;
      }
  }
}

TEST(ExtFilesystem, LengthComesFromBlockCountAndBlockSize) {
  const bytes image = load_sample("documents/ext2.fs.xz");
  ASSERT_EQ(image.size(), 128u * 1024);
  // 100 blocks still make one group of 16 inodes, so the superblock stays consistent.
  const handler_outcome o = run_handler(format_ext2_fs, patched(image, 1024 + 4, le32(100)));
  EXPECT_EQ(o.length, 100u * 1024);
  EXPECT_EQ(o.end, END_STOP);
  // A truncated image keeps the length its superblock gives.
  const handler_outcome cut = run_handler(format_ext2_fs, truncated(image, 40000), {.fill_length = 0});
  EXPECT_EQ(cut.length, image.size());
}

TEST(ExtSuperblock, RefusesInconsistentSuperblocks) {
  const bytes image = load_sample("documents/ext2.fs.xz");
  bytes noise(1024);
  for (size_t i = 0; i < noise.size(); i++)
    noise[i] = (uint8_t)(i * 131 + 7);
  struct damage_case {
    const char *what;
    size_t offset; // within the superblock
    bytes value;
  };
  const damage_case cases[] = {
      {"inode count not groups x inodes per group", 0, le32(17)},
      {"no blocks", 4, le32(0)},
      {"more free inodes than inodes", 16, le32(40)},
      {"first data block 0 with 1 KiB blocks", 20, le32(0)},
      {"block size above 64 KiB", 24, le32(7)},
      {"no blocks per group", 32, le32(0)},
      {"state out of range", 58, le16(8)},
      {"error behaviour 0", 60, le16(0)},
      {"unknown creator system", 72, le32(5)},
      {"revision 2", 76, le32(2)},
      {"first inode below 11", 84, le32(10)},
      {"inode size not a power of two", 88, le16(200)},
      {"random bytes after the magic", 58, from(noise, 0, 200)},
  };
  for (const auto &c : cases) {
    const bytes damaged = patched(image, 1024 + c.offset, c.value);
    EXPECT_EQ(run_handler(format_ext2_fs, damaged).end, END_REFUSED) << c.what;
    EXPECT_EQ(run_handler(format_ext2_sb, from(damaged, 1024, 4096)).end, END_REFUSED) << c.what;
  }
  // A backup superblock (group number not 0) is structure, never the start of a file system.
  const bytes backup = patched(image, 1024 + 90, le16(1));
  EXPECT_EQ(run_handler(format_ext2_fs, backup).end, END_REFUSED);
  EXPECT_EQ(run_handler(format_ext2_sb, from(backup, 1024, 4096)).extension, "ext");
}

TEST(ExtSuperblock, SuperblockAndDirectoryBlocksAreStructure) {
  const bytes image = load_sample("documents/ext2.fs.xz");
  // The root directory's block: "." and ".." both name inode 2.
  const size_t root = 9216;
  ASSERT_EQ(std::memcmp(image.data() + root + 4, "\x0C\x00\x01\x02.\0\0\0", 8), 0);
  struct block_case {
    const char *what;
    bytes block;
    bool accepted;
  };
  const block_case cases[] = {
      {"superblock", from(image, 1024, 4096), true},
      {"root directory", from(image, root, 1024), true},
      {"a subdirectory", from(image, 23552, 1024), true},
      {"directory entry of inode 0", patched(from(image, root, 1024), 0, le32(0)), false},
      {"parent of inode 0", patched(from(image, root, 1024), 12, le32(0)), false},
      {"parent record of 10 bytes", patched(from(image, root, 1024), 16, le16(10)), false},
      {"parent record not in steps of 4", patched(from(image, root, 1024), 16, le16(14)), false},
      {"parent not a directory", patched(from(image, root, 1024), 19, {1}), false},
      {"parent named .x", patched(from(image, root, 1024), 21, {'x'}), false},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_ext2_sb, c.block);
    EXPECT_EQ(o.extension, c.accepted ? "ext" : "") << c.what;
  }
}

TEST(ExtSuperblock, WholePassFindsTheFileSystemOnce) {
  const bytes image = load_sample("documents/ext4.fs.xz");
  bytes disk(8192, 0);
  disk = disk + image + bytes(8192, 0);
  const auto found = carve_image_bytes(disk, 512, {&format_ext2_sb, &format_ext2_fs});
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].start, 8192u);
  EXPECT_EQ(found[0].length, image.size());
  EXPECT_EQ(found[0].extension, "ext");
}

} // namespace
