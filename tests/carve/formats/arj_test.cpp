// ARJ and ACE handlers: the ARJ main header's CRC and the walk over its headers to the end header,
// the time stamps of both formats, and their header rules.
#include <gtest/gtest.h>

#include <zlib.h>

#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// The ARJ sample with its main header's CRC computed again after a change.
bytes with_main_crc(bytes arj) {
  const unsigned basic = read_le16(arj.data(), 2);
  write_le32(arj.data(), 4 + basic, (uint32_t)crc32(0, arj.data() + 4, basic));
  return arj;
}

TEST(Arj, WalkToTheEndHeader) {
  const bytes sample = load_sample("archives/notes.arj");
  ASSERT_EQ(sample[sample.size() - 4], 0x60);
  // An extended header (6 bytes and its CRC) after the main header's CRC.
  const unsigned basic = read_le16(sample.data(), 2);
  bytes extended = sample;
  extended.insert(extended.begin() + 4 + basic + 4, {6, 0, 'e', 'x', 't', 'r', 'a', '!', 1, 2, 3, 4});
  struct walk_case {
    const char *what;
    bytes file;
  };
  const walk_case cases[] = {{"arj sample", sample}, {"extended header", extended}};
  for (const auto &c : cases)
    for (unsigned bs : {32u, 512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_arj, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "arj") << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs << " " << harness_end_name(o.end);
      }
}

TEST(Arj, BrokenChainKeepsWholeBlocks) {
  const bytes sample = load_sample("archives/notes.arj");
  const handler_outcome cut = run_handler(format_arj, truncated(sample, 1000), {.fill = FILL_RANDOM});
  EXPECT_EQ(cut.end, END_OUT_OF_DATA);
  EXPECT_EQ(cut.length, cut.size);
}

TEST(Arj, TimeStamps) {
  const bytes sample = load_sample("archives/notes.arj");
  // Written on Unix (host 2): the main header's date is a Unix time.
  ASSERT_EQ(sample[4 + 3], 2);
  EXPECT_EQ(run_handler(format_arj, sample).mtime, (int64_t)read_le32(sample.data(), 4 + 8));
  // From MS-DOS (host 0): 2023-04-15 09:30:12 as a DOS date and time.
  bytes dos = patched(sample, 4 + 3, {0});
  write_le32(dos.data(), 4 + 8, (uint32_t)((((2023 - 1980) << 9 | 4 << 5 | 15) << 16) | (9 << 11 | 30 << 5 | 6)));
  EXPECT_EQ(run_handler(format_arj, with_main_crc(dos)).mtime, local_time_of(2023, 4, 15, 9, 30, 12));
  EXPECT_EQ(dos_time_of(0), 0); // month 0: no date
}

TEST(Arj, HeaderRule) {
  const bytes sample = load_sample("archives/notes.arj");
  struct refusal_case {
    const char *what;
    bytes file;
  };
  const refusal_case cases[] = {
      {"CRC of the main header wrong", patched(sample, 30, {(uint8_t)(sample[30] ^ 1)})},
      {"file type 1 (a file header first)", with_main_crc(patched(sample, 4 + 6, {1}))},
      {"host system 12", with_main_crc(patched(sample, 4 + 3, {12}))},
      {"basic header size above 2600", patched(sample, 2, {0x29, 0x0A})},
      {"first header size above the basic size",
       with_main_crc(patched(sample, 4, {(uint8_t)(read_le16(sample.data(), 2) + 1)}))},
      {"random bytes after the id", bytes{0x60, 0xEA, 0x2C, 0x00, 0x71, 0x0E, 0x93, 0x4B, 0x28, 0xD1}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_arj, c.file).end, END_REFUSED) << c.what;
}

// An ACE main header: CRC and size, type 0, flags, "**ACE**", versions, host, volume, DOS time.
bytes ace_header(uint8_t extract, uint8_t created, uint8_t host, uint32_t dos_time) {
  bytes b(64, 0);
  write_le16(b.data(), 2, 31);
  b[4] = 0;
  const char sig[] = "**ACE**";
  std::copy(sig, sig + 7, b.begin() + 7);
  b[14] = extract;
  b[15] = created;
  b[16] = host;
  write_le32(b.data(), 18, dos_time);
  return b;
}

TEST(Ace, MainHeader) {
  const uint32_t stamp = (uint32_t)((((2023 - 1980) << 9 | 4 << 5 | 15) << 16) | (9 << 11 | 30 << 5 | 6));
  const bytes good = ace_header(20, 20, 2, stamp);
  const handler_outcome o = run_handler(format_ace, good);
  EXPECT_EQ(o.extension, "ace");
  EXPECT_EQ(o.mtime, local_time_of(2023, 4, 15, 9, 30, 12));
  EXPECT_EQ(o.end, END_OUT_OF_DATA); // no length: whole blocks
  struct refusal_case {
    const char *what;
    bytes file;
  };
  const refusal_case cases[] = {
      {"header type 1", patched(good, 4, {1})},
      {"header size too small", patched(good, 2, {20, 0})},
      {"version to extract 9", ace_header(9, 20, 2, stamp)},
      {"creator older than the version to extract", ace_header(20, 10, 2, stamp)},
      {"host system 12", ace_header(20, 20, 12, stamp)},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_ace, c.file).end, END_REFUSED) << c.what;
}

} // namespace
