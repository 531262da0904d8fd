// The section and block walks: Expert Witness segments (sections chained to "done" or "next") and
// Bacula volumes (numbered "BB02" blocks).
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// The offset of the section descriptor whose type is name, walking the sample's chain.
uint64_t section_at(const bytes &ewf, const char *name) {
  uint64_t at = 13;
  while (at + 76 <= ewf.size()) {
    if (std::strcmp(reinterpret_cast<const char *>(ewf.data() + at), name) == 0)
      return at;
    at = read_le64(ewf.data(), at + 16);
  }
  return 0;
}

// The descriptor at `at` with its type replaced and its Adler-32 computed again.
bytes retyped(bytes ewf, uint64_t at, const char *type) {
  std::memset(ewf.data() + at, 0, 16);
  std::memcpy(ewf.data() + at, type, std::strlen(type));
  write_le32(ewf.data(), at + 72, (uint32_t)adler32(1, ewf.data() + at, 72));
  return ewf;
}

TEST(ExpertWitness, WalkToTheLastSection) {
  const bytes sample = load_sample("archives/disk.E01.xz");
  ASSERT_GT(sample.size(), 65536u); // the chain runs past the header check's window
  const uint64_t done = section_at(sample, "done");
  ASSERT_EQ(done + 76, sample.size());
  struct walk_case {
    const char *what;
    bytes file;
  };
  const walk_case cases[] = {
      {"ewfacquire segment", sample},
      {"segment of a set ending with next", retyped(sample, done, "next")},
  };
  for (const auto &c : cases)
    for (unsigned bs : {128u, 512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_e01, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "e01") << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs << " " << harness_end_name(o.end);
      }
}

TEST(ExpertWitness, BrokenChainKeepsWholeBlocks) {
  const bytes sample = load_sample("archives/disk.E01.xz");
  const uint64_t table = section_at(sample, "table");
  struct damage_case {
    const char *what;
    bytes file;
  };
  const damage_case cases[] = {
      {"cut inside the sectors", truncated(sample, 40000)},
      {"descriptor checksum wrong", patched(sample, table + 30, {0x77})},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_e01, c.file, {.fill = FILL_RANDOM, .fill_length = 80000});
    EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what;
    EXPECT_EQ(o.length, o.size) << c.what;
  }
}

TEST(ExpertWitness, HeaderRule) {
  const bytes sample = load_sample("archives/disk.E01.xz");
  struct refusal_case {
    const char *what;
    bytes file;
  };
  const refusal_case cases[] = {
      {"segment number 0", patched(sample, 9, {0, 0})},
      {"fields end not zero", patched(sample, 11, {1, 0})},
      {"first descriptor damaged", patched(sample, 20, {0x55})},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_e01, c.file).end, END_REFUSED) << c.what;
}

// A Bacula block: checksum, length, number, "BB02", session id and time, then data (a length below
// the header's 24 bytes still gets the whole header).
bytes bacula_block(uint32_t number, uint32_t length) {
  bytes b(std::max<uint32_t>(length, 24), (uint8_t)(0x30 + number));
  write_be32(b.data(), 0, 0x1234);
  write_be32(b.data(), 4, length);
  write_be32(b.data(), 8, number);
  std::memcpy(b.data() + 12, "BB02", 4);
  write_be32(b.data(), 16, 1);
  write_be32(b.data(), 20, 1681551012);
  return b;
}

TEST(Bacula, WalkOverNumberedBlocks) {
  const bytes volume = bacula_block(0, 64512) + bacula_block(1, 64512) + bacula_block(2, 1000);
  struct walk_case {
    const char *what;
    bytes file;
    uint64_t length;
  };
  const walk_case cases[] = {
      {"three blocks", volume, volume.size()},
      {"a block from another volume after", volume + bacula_block(0, 512), volume.size()},
      {"the third block numbered 5", patched(volume, 2 * 64512 + 8, {0, 0, 0, 5}), 2 * 64512},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_bac, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "bac") << c.what;
        EXPECT_EQ(o.length, c.length) << c.what << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs;
      }
  // Blocks shorter than their header, or beyond the largest block size, are refused.
  EXPECT_EQ(run_handler(format_bac, bacula_block(0, 20)).end, END_REFUSED);
  EXPECT_EQ(run_handler(format_bac, patched(bacula_block(0, 512), 4, {0, 0x3D, 0x09, 0x01})).end, END_REFUSED);
}

} // namespace
