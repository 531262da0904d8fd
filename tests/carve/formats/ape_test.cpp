// Monkey's Audio handler: the length from the descriptor's sizes, the APE tag that follows the
// audio, the older headers without a length, and the refusals of impossible header fields.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// A version 3.99 file: descriptor (52 bytes), header (24), seek table (4), stored WAV header (44),
// 1000 bytes of frame data: 1124 bytes.
bytes ape_file() {
  bytes b(1124, 0x33);
  std::fill(b.begin(), b.begin() + 76, 0);
  b[0] = 'M';
  b[1] = 'A';
  b[2] = 'C';
  b[3] = ' ';
  write_le16(b.data(), 4, 3990);
  write_le32(b.data(), 8, 52);
  write_le32(b.data(), 12, 24);
  write_le32(b.data(), 16, 4);
  write_le32(b.data(), 20, 44);
  write_le32(b.data(), 24, 1000);
  write_le16(b.data(), 52 + 0, 2000);   // compression level
  write_le32(b.data(), 52 + 4, 73728);  // blocks per frame
  write_le32(b.data(), 52 + 12, 1);     // total frames
  write_le16(b.data(), 52 + 16, 16);    // bits per sample
  write_le16(b.data(), 52 + 18, 2);     // channels
  write_le32(b.data(), 52 + 20, 44100); // sample rate
  return b;
}

// An APEv2 tag with its header: header and footer of 32 bytes around one item.
bytes ape_tag() {
  const bytes item = bytes{5, 0, 0, 0, 0, 0, 0, 0} + bytes_of("Title") + bytes{0} + bytes_of("Tone!");
  auto head = [&](bool header) {
    bytes h = bytes_of("APETAGEX");
    h.resize(32, 0);
    write_le32(h.data(), 8, 2000);
    write_le32(h.data(), 12, (uint32_t)(item.size() + 32));
    write_le32(h.data(), 16, 1);
    write_le32(h.data(), 20, 0x80000000U | (header ? 0x20000000U : 0));
    return h;
  };
  return head(true) + item + head(false);
}

TEST(ApeLength, FromTheDescriptorSizes) {
  const bytes ape = ape_file();
  for (unsigned bs : {512u, 4096u})
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_ape, ape, {.blocksize = bs, .fill = fill});
      EXPECT_EQ(o.extension, "ape");
      EXPECT_EQ(o.length, ape.size()) << bs;
      EXPECT_EQ(o.end, END_STOP);
    }
}

TEST(ApeLength, TagAfterTheAudioBelongsToTheFile) {
  const bytes file = ape_file() + ape_tag();
  // At 32 bytes a block the tag header straddles a block boundary (1124 = 35 * 32 + 4).
  for (unsigned bs : {32u, 512u})
    for (int fill : {FILL_ZEROS, FILL_RANDOM})
      EXPECT_EQ(run_handler(format_ape, file, {.blocksize = bs, .fill = fill}).length, file.size()) << bs;
}

TEST(ApeLength, TruncatedFileRunsOutOfData) {
  EXPECT_EQ(run_handler(format_ape, truncated(ape_file(), 700), {.fill_length = 0}).end, END_OUT_OF_DATA);
}

TEST(ApeHeader, OlderHeaderHasNoLength) {
  bytes old(2048, 0x11);
  const bytes head = bytes_of("MAC ") + bytes{0x82, 0x0F, 0xB8, 0x0B, 0, 0, 2, 0}; // 3970, level 3000, 2 ch
  std::copy(head.begin(), head.end(), old.begin());
  const handler_outcome o = run_handler(format_ape, old, {.fill_length = 0});
  EXPECT_EQ(o.extension, "ape");
  EXPECT_EQ(o.end, END_OUT_OF_DATA);
  EXPECT_EQ(run_handler(format_ape, patched(old, 6, {0xB9})).end, END_REFUSED) << "level 3001";
}

TEST(ApeHeader, RefusesImpossibleFields) {
  struct refusal {
    const char *what;
    size_t offset;
    bytes value;
  };
  const refusal cases[] = {
      {"version 3700", 4, {0x74, 0x0E}},
      {"padding after the version", 6, {1}},
      {"descriptor of 40 bytes", 8, {40}},
      {"header of 16 bytes", 12, {16}},
      {"compression level 2500", 52, {0xC4, 0x09}},
      {"12 bits per sample", 68, {12}},
      {"no channels", 70, {0}},
  };
  for (const refusal &c : cases)
    EXPECT_EQ(run_handler(format_ape, patched(ape_file(), c.offset, c.value)).end, END_REFUSED) << c.what;
}

} // namespace
