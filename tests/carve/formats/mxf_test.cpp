// MXF handler: the header partition pack, and the KLV walk that ends the file after the random
// index pack, or at the first bytes after the footer partition that are no KLV key.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

const bytes prefix = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};

// A KLV triplet with a 4-byte BER length (83 xx xx xx).
bytes klv(const bytes &key, size_t value_size, uint8_t fill = 0) {
  bytes k = key + bytes{0x83, (uint8_t)(value_size >> 16), (uint8_t)(value_size >> 8), (uint8_t)value_size};
  return k + bytes(value_size, fill);
}
// A partition pack of kind 02 (header), 03 (body), 04 (footer): major version 1, the rest zero.
bytes partition(uint8_t kind) {
  bytes p = klv(prefix + bytes{kind, 0x04, 0x00}, 88);
  p[20 + 1] = 0x01;
  return p;
}
const bytes essence_key = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                           0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00};
const bytes random_index_key = prefix + bytes{0x11, 0x01, 0x00};

TEST(MxfWalk, EndsAtTheRandomIndexOrAfterTheFooter) {
  const bytes sample = load_sample("audio-video/clip.mxf");
  const bytes body = partition(0x02) + klv(essence_key, 3000, 0x06) + partition(0x03) + klv(essence_key, 700);
  struct walk_case {
    const char *what;
    bytes file;
  };
  const walk_case cases[] = {
      {"ffmpeg sample", sample},
      {"footer, random index pack", body + partition(0x04) + klv(random_index_key, 40)},
      {"footer, no random index pack", body + partition(0x04) + klv(essence_key, 100)},
  };
  for (const auto &c : cases)
    for (unsigned bs : {32u, 512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_mxf, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "mxf") << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs << " " << harness_end_name(o.end);
      }
  // Without its footer partition the file is incomplete: nothing settles its end.
  const handler_outcome o = run_handler(format_mxf, body);
  EXPECT_EQ(o.end, END_OUT_OF_DATA);
  EXPECT_EQ(o.length, o.size);
}

TEST(MxfHeader, HeaderPartitionPack) {
  const bytes header = partition(0x02) + bytes(64, 0);
  struct header_case {
    const char *what;
    bytes block;
    bool accepted;
  };
  const header_case cases[] = {
      {"header partition", header, true},
      {"body partition", partition(0x03), false},
      {"footer partition", partition(0x04), false},
      {"status 5", patched(header, 14, {0x05}), false},
      {"major version 2", patched(header, 21, {0x02}), false},
      {"pack of 80 bytes", patched(header, 19, {80}), false},
      {"not at offset 0 of its file", patched(header, 20 + 15, {0x01}), false},
      {"a previous partition", patched(header, 20 + 23, {0x01}), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_mxf, c.block).end != END_REFUSED, c.accepted) << c.what;
}

} // namespace
