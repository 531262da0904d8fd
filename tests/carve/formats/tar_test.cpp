// tar handler: the header checksum, the refusal inside a tar being carved, and the walk over the
// member headers to the two zero blocks and the record padding after them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// A ustar member header for a file of size bytes (type '0'), or of the given type.
bytes tar_header(const std::string &name, uint64_t size, char type = '0', bool gnu = false) {
  bytes h(512, 0);
  std::memcpy(h.data(), name.data(), name.size());
  std::snprintf(reinterpret_cast<char *>(h.data()) + 100, 8, "%07o", 0644);
  std::snprintf(reinterpret_cast<char *>(h.data()) + 108, 8, "%07o", 0);
  std::snprintf(reinterpret_cast<char *>(h.data()) + 116, 8, "%07o", 0);
  std::snprintf(reinterpret_cast<char *>(h.data()) + 124, 12, "%011llo", (unsigned long long)size);
  std::snprintf(reinterpret_cast<char *>(h.data()) + 136, 12, "%011o", 1700000000);
  h[156] = (uint8_t)type;
  if (gnu)
    std::memcpy(h.data() + 257, "ustar  \0", 8);
  else
    std::memcpy(h.data() + 257, "ustar\0" "00", 8);
  std::memset(h.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (uint8_t c : h)
    sum += c;
  std::snprintf(reinterpret_cast<char *>(h.data()) + 148, 8, "%06o", sum);
  return h;
}

bytes member(const std::string &name, uint64_t size, char type = '0') {
  bytes data(round_up(size, 512), 0);
  for (uint64_t i = 0; i < size; i++)
    data[i] = (uint8_t)('a' + i % 26);
  return tar_header(name, size, type) + (type == '0' ? data : bytes());
}

// Three members and the two zero blocks, not padded to a record: 6656 bytes (the third header
// at 2048).
bytes unpadded_archive() {
  return member("dir/", 0, '5') + member("dir/a.txt", 700) + member("dir/b.bin", 2600) + bytes(1024, 0);
}

TEST(TarSamples, WalkEndsAtTheRecordPadding) {
  for (const char *path : {"raster/three.tar", "raster/three-gnu.tar"}) {
    const bytes tar = load_sample(path);
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_tar, tar, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "tar") << path;
        EXPECT_EQ(o.length, tar.size()) << path << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << path << " " << harness_end_name(o.end);
      }
  }
}

TEST(TarWalk, EndIsTheZeroBlocksOrTheWholeRecord) {
  const bytes tar = unpadded_archive();
  ASSERT_EQ(tar.size(), 6656u);
  struct walk_case {
    int fill;
    uint64_t length;
  };
  // Zeros after the end blocks are the record padding; other data end the archive right there.
  const walk_case cases[] = {{FILL_RANDOM, 6656}, {FILL_ZEROS, 10240}};
  for (const auto &c : cases)
    for (unsigned bs : {512u, 1024u, 4096u}) {
      const handler_outcome o = run_handler(format_tar, tar, {.blocksize = bs, .fill = c.fill});
      EXPECT_EQ(o.length, c.length) << bs << " fill " << c.fill;
      EXPECT_EQ(o.end, END_STOP) << bs << " " << harness_end_name(o.end);
      EXPECT_EQ(o.mtime, 1700000000);
    }
}

TEST(TarWalk, BrokenChainKeepsNoExactLength) {
  const bytes tar = unpadded_archive();
  // Cut inside the second file's data: random bytes stand where the next header should be.
  const bytes cut = truncated(tar, 2048);
  bytes bad_checksum = tar;
  bad_checksum[2048 + 5] ^= 1; // the name in the third member's header
  for (const bytes &b : {cut, bad_checksum}) {
    const handler_outcome o = run_handler(format_tar, b, {.fill = FILL_RANDOM, .fill_length = 4096});
    EXPECT_EQ(o.extension, "tar");
    EXPECT_EQ(o.end, END_OUT_OF_DATA) << harness_end_name(o.end);
    EXPECT_EQ(o.length, round_up(b.size() + 4096, 512));
  }
}

TEST(TarHeader, ChecksumAndSizeFieldsAreChecked) {
  const bytes good = tar_header("a.txt", 10);
  struct header_case {
    const char *what;
    size_t offset;
    bytes value;
  };
  const header_case cases[] = {
      {"a byte outside the checksum field", 0, {'b'}},
      {"checksum digit", 150, {'9'}},
      {"size with a non-octal digit", 124, {'8'}},
  };
  EXPECT_EQ(run_handler(format_tar, good).extension, "tar");
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_tar, patched(good, c.offset, c.value)).end, END_REFUSED) << c.what;
}

TEST(TarHeader, RefusedWhileATarIsCarved) {
  format_stats_t tar_stats{0, 0, &format_tar};
  format_stats_t other_stats{0, 0, &format_sqlite};
  carve_record_t carving{};
  reset_carve_record(&carving);
  carving.stats = &tar_stats;
  carving.blocksize = 512;
  const bytes tar = unpadded_archive();
  EXPECT_EQ(run_handler(format_tar, tar, {.current = &carving}).end, END_REFUSED);
  carving.stats = &other_stats;
  EXPECT_EQ(run_handler(format_tar, tar, {.current = &carving}).extension, "tar");
}

} // namespace
