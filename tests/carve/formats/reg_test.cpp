// Registry hives: the base block's fields and checksum, the length from the hive bins size, the walk
// over the bins (also when a block boundary splits a bin header), and the Windows 95 "CREG" form.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// A base block with the given fields and a correct checksum.
bytes base_block(uint32_t bins, uint32_t major = 1, uint32_t minor = 5, uint32_t type = 0, uint32_t format = 1) {
  bytes b(4096, 0);
  std::copy_n("regf", 4, b.begin());
  write_le32(b.data(), 4, 7);
  write_le32(b.data(), 8, 7);
  write_le64(b.data(), 12, 133000000000000000ULL); // a FILETIME in 2022
  write_le32(b.data(), 20, major);
  write_le32(b.data(), 24, minor);
  write_le32(b.data(), 28, type);
  write_le32(b.data(), 32, format);
  write_le32(b.data(), 36, 0x20);
  write_le32(b.data(), 40, bins);
  write_le32(b.data(), 44, 1);
  uint32_t x = 0;
  for (unsigned i = 0; i < 127; i++)
    x ^= read_le32(b.data(), 4 * i);
  write_le32(b.data(), 508, x);
  return b;
}

bytes hbin(uint32_t offset, uint32_t size) {
  bytes b(size, 0x33);
  std::copy_n("hbin", 4, b.begin());
  write_le32(b.data(), 4, offset);
  write_le32(b.data(), 8, size);
  return b;
}

// A hive of two bins: 4096 and 8192 bytes.
bytes hive() { return base_block(12288) + hbin(0, 4096) + hbin(4096, 8192); }

constexpr uint64_t hive_length = 4096 + 12288;

TEST(RegHive, LengthFromTheBinsSize) {
  const bytes h = hive();
  ASSERT_EQ(h.size(), hive_length);
  // 12 and 20 put block boundaries inside bin headers; 8 is too small for the walk.
  for (unsigned bs : {8u, 12u, 20u, 512u, 4096u})
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_reg, h, {.blocksize = bs, .fill = fill});
      EXPECT_EQ(o.extension, "reg");
      EXPECT_EQ(o.length, hive_length) << bs << " fill " << fill;
      EXPECT_EQ(o.end, END_STOP) << bs << " " << harness_end_name(o.end);
      EXPECT_EQ(o.mtime, 1655526400) << bs; // 133000000000000000 / 10^7 - 11644473600
    }
}

TEST(RegHive, BrokenBinsAreNotTheHive) {
  const bytes h = hive();
  struct broken_case {
    const char *what;
    bytes file;
  };
  const broken_case cases[] = {
      {"second bin's magic damaged", patched(h, 8192, bytes_of("hbim"))},
      {"second bin at the wrong offset", patched(h, 8192 + 4, {0, 0x20, 0, 0})},
      {"bin size not a multiple of 4096", patched(h, 4096 + 8, {0x01, 0x10, 0, 0})},
      {"bins run past the hive's end", patched(h, 8192 + 8, {0, 0x30, 0, 0})},
      {"cut short after the first bin", truncated(h, 8192)},
  };
  for (const auto &c : cases)
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_reg, c.file, {.fill = fill});
      EXPECT_EQ(o.extension, "reg") << c.what;
      EXPECT_EQ(o.end, END_ERROR) << c.what << " " << harness_end_name(o.end);
    }
}

TEST(RegHive, BaseBlockFieldsRefuse) {
  bytes bad_checksum = hive();
  bad_checksum[508] ^= 1;
  struct refusal_case {
    const char *what;
    bytes file;
  };
  const refusal_case cases[] = {
      {"checksum", bad_checksum},
      {"major version 2", base_block(12288, 2)},
      {"minor version 7", base_block(12288, 1, 7)},
      {"file type 3", base_block(12288, 1, 5, 3)},
      {"format 2", base_block(12288, 1, 5, 0, 2)},
      {"no hive bins", base_block(0)},
      {"bins size not a multiple of 4096", base_block(12000)},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_reg, c.file).end, END_REFUSED) << c.what;
  // A transaction log is a hive file too.
  EXPECT_EQ(run_handler(format_reg, base_block(4096, 1, 3, 1) + hbin(0, 4096)).length, 8192u);
}

// A Windows 95 registry: header, a 64-byte key tree, data blocks of the given sizes.
bytes creg(const std::vector<uint32_t> &data_blocks, uint32_t first_data = 96) {
  bytes c(96, 0);
  std::copy_n("CREG", 4, c.begin());
  write_le32(c.data(), 4, 0x00010000);
  write_le32(c.data(), 8, first_data);
  write_le16(c.data(), 16, (uint16_t)data_blocks.size());
  std::copy_n("RGKN", 4, c.begin() + 32);
  write_le32(c.data(), 36, 64);
  for (uint32_t size : data_blocks) {
    bytes b(size, 0x44);
    std::copy_n("RGDB", 4, b.begin());
    write_le32(b.data(), 4, size);
    c = c + b;
  }
  return c;
}

TEST(RegCreg, DataBlocksWalkedToTheLast) {
  const bytes c = creg({256, 1000});
  // 8 is the smallest block for the walk; 12 splits the second data block's header.
  for (unsigned bs : {8u, 12u, 512u, 4096u})
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_reg, c, {.blocksize = bs, .fill = fill});
      EXPECT_EQ(o.extension, "reg");
      EXPECT_EQ(o.length, 96u + 256 + 1000) << bs << " fill " << fill;
      EXPECT_EQ(o.end, END_STOP) << bs << " " << harness_end_name(o.end);
    }
  // A damaged second data block, or a file cut after the first one.
  EXPECT_EQ(run_handler(format_reg, patched(c, 352, bytes_of("RGKN"))).end, END_ERROR);
  EXPECT_EQ(run_handler(format_reg, truncated(c, 352), {.fill = FILL_RANDOM}).end, END_ERROR);
  // Data that do not start right after the key tree: no walk, whole blocks.
  const handler_outcome apart = run_handler(format_reg, creg({256}, 100), {.fill_length = 2000});
  EXPECT_EQ(apart.extension, "reg");
  EXPECT_EQ(apart.end, END_OUT_OF_DATA);
}

TEST(RegCreg, HeaderFieldsRefuse) {
  const bytes c = creg({256});
  EXPECT_EQ(run_handler(format_reg, patched(c, 32, bytes_of("RGDB"))).end, END_REFUSED);
  EXPECT_EQ(run_handler(format_reg, patched(c, 4, {0, 0, 2, 0})).end, END_REFUSED);
}

} // namespace
