// Damaged volumes: nothing NTFS at all, unreadable $MFT, $Bitmap or MFT bitmap, and free records
// full of garbage. Each ends the stage with its log lines and never crashes.
#include <random>

#include <gtest/gtest.h>

#include "carve/search_space.h"
#include "disk/byte_order.h"
#include "disk/disk_mem.h"
#include "fs/ntfs/ntfs_image.h"
#include "fs/ntfs/ntfs_test_util.h"
#include "fs/ntfs_record.h"
#include "support/fixtures.h"

namespace {

constexpr uint64_t VOLUME_SIZE = 16 << 20;

// A small volume with a live file, a deleted resident file and a deleted non-resident file.
class NtfsDamage : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = scratch_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ntfs_image img(dir_ + "/volume.img", VOLUME_SIZE);
    if (!img.ok())
      GTEST_SKIP() << img.why();
    ASSERT_TRUE(img.write("/live.txt", std::vector<uint8_t>(5000, 1)));
    ASSERT_TRUE(img.write("/small.txt", std::vector<uint8_t>(100, 2)));
    ASSERT_TRUE(img.write("/big.bin", std::vector<uint8_t>(20000, 3)));
    ASSERT_TRUE(img.remove("/small.txt"));
    ASSERT_TRUE(img.remove("/big.bin"));
    ASSERT_TRUE(img.close());
    bytes_ = read_file_bytes(img.path());
    path_ = img.path();
  }
  // A memory disk over the volume with the sectors of [offset, offset + length) unreadable.
  disk *damaged(uint64_t offset, uint64_t length) {
    disk *d = mem_disk_open(bytes_);
    for (uint64_t s = offset / 512; s < (offset + length + 511) / 512; s++)
      mem_disk_state_of(d)->bad_sectors.insert(s);
    return d;
  }
  std::string dir_, path_;
  std::vector<uint8_t> bytes_;
};

TEST(NtfsGarbage, VolumeWithoutNtfsEndsTheStageWithTheDamagedLine) {
  for (uint8_t fill : {0x00, 0xFF}) {
    ntfs_log_capture log;
    std::vector<uint8_t> bytes(4 << 20, fill);
    memcpy(bytes.data() + 3, "NTFS    ", 8); // a signature and nothing behind it
    ntfs_run_context run(mem_disk_open(bytes), ntfs_test_partition(0, bytes.size(), true));
    run.stage(0);
    EXPECT_EQ(run.found.head, nullptr);
    EXPECT_TRUE(log.has("Can't open filesystem. Filesystem seems damaged.\n"));
    list_search_space space;
    EXPECT_EQ(ntfs_remove_used_space(&space, run.d, run.p), 0u);
  }
}

TEST_F(NtfsDamage, UnreadableMftEndsTheStage) {
  const uint64_t mft = read_le64(bytes_.data(), 0x30) * 4096;
  ntfs_log_capture log;
  ntfs_run_context run(damaged(mft, 64 * 1024), ntfs_test_partition(0, VOLUME_SIZE, false));
  run.stage(0);
  EXPECT_EQ(run.found.head, nullptr);
  EXPECT_TRUE(log.has("Can't open filesystem. Filesystem seems damaged.\n"));
}

TEST_F(NtfsDamage, UnreadableBitmapLeavesOnlyResidentDeletedFiles) {
  const uint64_t bitmap = ntfs_first_cluster_offset(path_, 6, 0x80);
  ASSERT_NE(bitmap, 0u);
  ntfs_log_capture log;
  ntfs_run_context run(damaged(bitmap, 4096), ntfs_test_partition(0, VOLUME_SIZE, false));
  run.stage(0);
  const std::vector<found_file> found = list_of(&run.found);
  EXPECT_NE(find_name(found, "/live.txt"), nullptr);
  EXPECT_NE(find_name(found, "/small.txt"), nullptr);
  EXPECT_EQ(find_name(found, "/big.bin"), nullptr); // its clusters cannot be checked: counted in use
  EXPECT_TRUE(log.has("Couldn't read $Bitmap\n"));
  list_search_space space;
  EXPECT_EQ(ntfs_remove_used_space(&space, run.d, run.p), 0u);
  search_space_free(&space);
}

TEST_F(NtfsDamage, UnreadableMftBitmapEndsTheScanButNotTheWalk) {
  const uint64_t mft_bitmap = ntfs_first_cluster_offset(path_, 0, 0xB0);
  if (mft_bitmap == 0)
    GTEST_SKIP() << "the MFT bitmap of this volume is resident";
  ntfs_log_capture log;
  ntfs_run_context run(damaged(mft_bitmap, 4096), ntfs_test_partition(0, VOLUME_SIZE, false));
  run.stage(0);
  const std::vector<found_file> found = list_of(&run.found);
  EXPECT_EQ(find_name(found, "/small.txt"), nullptr);
  EXPECT_NE(find_name(found, "/live.txt"), nullptr);
  EXPECT_TRUE(log.has("ERROR: Couldn't read $MFT/$BITMAP\n"));
}

// Free records holding "FILE" headers over random attribute bytes: whatever they claim, the scan
// reads nothing outside its buffers and goes on.
TEST(NtfsGarbage, GarbageRecordsAreSurvived) {
  const std::string dir = scratch_dir("ntfs-garbage-records");
  ntfs_image img(dir + "/volume.img", VOLUME_SIZE);
  if (!img.ok())
    GTEST_SKIP() << img.why();
  ASSERT_TRUE(img.write("/live.txt", std::vector<uint8_t>(5000, 1)));
  std::mt19937 rng(12345);
  auto rnd = [&](uint32_t n) { return (uint32_t)(rng() % n); };
  const uint32_t kinds[] = {0x10, 0x20, 0x30, 0x80, 0x90, 0xB0, 0x1234};
  for (uint64_t n = 30; n < 64; n++) {
    ASSERT_TRUE(img.patch_record(n, [&](std::vector<uint8_t> &r) {
      for (auto &b : r)
        b = (uint8_t)rng();
      memcpy(r.data(), "FILE", 4);
      write_le16(r.data(), 0x04, 0x30); // update sequence array, so the library can write it
      write_le16(r.data(), 0x06, 3);
      write_le16(r.data(), 0x14, 0x38);
      write_le16(r.data(), 0x16, (uint16_t)rnd(4) & ~NTFS_RECORD_IN_USE);
      write_le32(r.data(), 0x18, rnd(1200));
      write_le32(r.data(), 0x1C, 1024);
      // Attribute headers with plausible types and random lengths and fields.
      for (uint32_t off = 0x38; off + 16 < 1024;) {
        const uint32_t len = rnd(5) == 0 ? rnd(2000) : 8 * (2 + rnd(40));
        write_le32(r.data(), off, rnd(10) == 0 ? 0xFFFFFFFF : kinds[rnd(std::size(kinds))]);
        write_le32(r.data(), off + 4, len);
        r[off + 8] = (uint8_t)rnd(2);
        if (len == 0 || len > 1024)
          break;
        off += len;
      }
    }));
  }
  ASSERT_TRUE(img.close());
  for (uint32_t deleted_only : {0u, 1u}) {
    ntfs_run_context run(open_image(img.path()), ntfs_test_partition(0, VOLUME_SIZE, false));
    run.stage(deleted_only);
    EXPECT_EQ(find_name(list_of(&run.found), "/live.txt") != nullptr, deleted_only == 0);
    // Copying any listed record is survived as well.
    run.ctx.local_dir = dir.c_str();
    for (const found_file &f : list_of(&run.found)) {
      undelete_record_to_dir(&run.ctx, f.inode);
      std::vector<uint8_t> buffer(std::min<uint64_t>(f.size, 1 << 20));
      undelete_record_to_memory(buffer.data(), buffer.size(), &run.ctx, f.inode);
    }
    run.ctx.local_dir = nullptr;
  }
}

TEST(NtfsUsedSpace, TakesExactlyTheUsedClustersOutOfTheSearchSpace) {
  const std::string dir = scratch_dir("ntfs-used-space");
  const uint64_t offset = 1 << 20; // a partition starting 1 MiB into the disk
  ntfs_image img(dir + "/volume.img", VOLUME_SIZE);
  if (!img.ok())
    GTEST_SKIP() << img.why();
  ASSERT_TRUE(img.write("/a.bin", std::vector<uint8_t>(40000, 1)));
  ASSERT_TRUE(img.write("/b.bin", std::vector<uint8_t>(9000, 2)));
  ASSERT_TRUE(img.remove("/a.bin"));
  ASSERT_TRUE(img.close());
  uint64_t clusters = 0;
  const std::vector<uint8_t> bits = ntfs_cluster_bitmap(img.path(), &clusters);
  ASSERT_FALSE(bits.empty());

  std::vector<uint8_t> bytes(offset, 0);
  const std::vector<uint8_t> volume = read_file_bytes(img.path());
  bytes.insert(bytes.end(), volume.begin(), volume.end());
  ntfs_run_context run(mem_disk_open(bytes), ntfs_test_partition(offset, VOLUME_SIZE, true));
  list_search_space space;
  search_space_add_untagged(&space, 0, bytes.size() - 1);
  EXPECT_EQ(ntfs_remove_used_space(&space, run.d, run.p), 4096u);

  // What is left: the space before the partition, every free cluster, and the partition's tail
  // beyond the last cluster.
  std::vector<std::pair<uint64_t, uint64_t>> expected;
  auto add = [&](uint64_t start, uint64_t end) {
    if (!expected.empty() && expected.back().second + 1 == start)
      expected.back().second = end;
    else
      expected.push_back({start, end});
  };
  add(0, offset - 1);
  for (uint64_t c = 0; c < clusters; c++)
    if (((bits[c / 8] >> (c % 8)) & 1) == 0)
      add(offset + c * 4096, offset + c * 4096 + 4095);
  if (offset + clusters * 4096 < bytes.size())
    add(offset + clusters * 4096, bytes.size() - 1);
  std::vector<std::pair<uint64_t, uint64_t>> left;
  for (alloc_data_t *r = space.head; r != nullptr; r = r->next)
    left.push_back({r->start, r->end});
  EXPECT_EQ(left, expected);
  search_space_free(&space);
}

} // namespace
