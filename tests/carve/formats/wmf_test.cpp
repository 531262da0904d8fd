// Windows metafile handler (length from the header's size in words, with or without the placeable
// header), and the other members whose length comes from a header field or a block walk: WOFF
// fonts and Paint Shop Pro images; GIMP images, which keep no length.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// A metafile of `words` 16-bit words: the 9-word header, a filler record, the end record.
bytes wmf_standard(uint32_t words) {
  // words must be at least 15, so that the filler record has room for its own size and function;
  // below 12 the unsigned words - 12 would wrap.
  bytes f(2 * words, 0);
  const uint16_t header[3] = {1, 9, 0x0300};
  for (unsigned i = 0; i < 3; i++)
    write_le16(f.data(), 2 * i, header[i]);
  write_le32(f.data(), 6, words);
  write_le16(f.data(), 10, 0);
  // Largest record in words, which has to agree with the filler record below. For 700 words that
  // record takes 688 and runs from byte 18 to 1394, where the 3-word end record completes the 1400
  // bytes.
  write_le32(f.data(), 12, words - 12);
  // One record of words - 12 words, then the end record (size 3, function 0).
  write_le32(f.data(), 18, words - 12);
  write_le16(f.data(), 22, 0x0626);
  write_le32(f.data(), 2 * words - 6, 3);
  return f;
}

bytes wmf_placeable(uint32_t words) {
  bytes p(22, 0);
  write_le32(p.data(), 0, 0x9AC6CDD7);
  write_le16(p.data(), 10, 4000);
  write_le16(p.data(), 12, 3000);
  write_le16(p.data(), 14, 1440);
  // The checksum is the XOR of the ten words before it, so it must be computed after the other
  // fields are set. With these values it is 0x56A9, and zeroing byte 20 in the refusal test breaks
  // it.
  uint16_t x = 0;
  for (unsigned i = 0; i < 10; i++)
    x ^= read_le16(p.data(), 2 * i);
  write_le16(p.data(), 20, x);
  // The size in the standard header does not count these 22 bytes, so 4000 words give 22 + 8000.
  return p + wmf_standard(words);
}

bytes woff_file(uint32_t length, uint16_t tables) {
  bytes f(length, 0x61);
  std::memcpy(f.data(), "wOFF", 4);
  write_be32(f.data(), 4, 0x00010000);
  write_be32(f.data(), 8, length);
  write_be16(f.data(), 12, tables);
  write_be16(f.data(), 14, 0);
  // Size of the unpacked font: a 12-byte header, 16 bytes per table and 4000 of table data, so 7
  // tables give 4124. Everything after this field keeps the 0x61 filler, the table directory
  // included.
  write_be32(f.data(), 16, 12 + 16 * tables + 4000);
  return f;
}

// The explicit length of 32 keeps the five trailing zeros, which a plain C string constructor
// would drop.
const std::string psp_magic("Paint Shop Pro Image File\n\x1a\0\0\0\0\0", 32);

// Main blocks of the given data lengths; major version 3 has the 14-byte block header.
bytes psp_file(unsigned major, const std::vector<uint32_t> &blocks) {
  bytes f(psp_magic.begin(), psp_magic.end());
  f.resize(36, 0);
  write_le16(f.data(), 32, (uint16_t)major);
  for (size_t i = 0; i < blocks.size(); i++) {
    // The block's index doubles as its identifier at 4, so the first block gets 0, the image
    // attributes. The refusal test changes it through file offset 36 + 4 = 40.
    bytes h = {'~', 'B', 'K', 0, (uint8_t)i, 0};
    // Version 3 has an extra length word before the total length. Filling it with 0x11 makes a
    // walk that used the wrong word jump far past the file.
    if (major == 3)
      h.resize(10, 0x11);
    h.resize(h.size() + 4, 0);
    write_le32(h.data(), h.size() - 4, blocks[i]);
    f = f + h + bytes(blocks[i], (uint8_t)(0x70 + i));
  }
  return f;
}

bytes xcf_file(const char *magic, uint32_t width, uint32_t base) {
  bytes f(4096, 0);
  // Copies 13 characters without the terminator; the zero at 13 that must follow the magic comes
  // from the cleared buffer.
  std::memcpy(f.data(), magic, 13);
  write_be32(f.data(), 14, width);
  write_be32(f.data(), 18, 480);
  write_be32(f.data(), 22, base);
  write_be32(f.data(), 26, 17); // compression property
  write_be32(f.data(), 30, 1);
  return f;
}

TEST(HeaderLengths, AcceptedWithTheirLength) {
  struct length_case {
    const char *what;
    const format_descriptor_t *format;
    bytes file;
    const char *extension;
    uint64_t length; // 0: no length
  };
  const length_case cases[] = {
      {"metafile", &format_wmf, wmf_standard(700), "wmf", 1400},
      {"placeable metafile", &format_wmf, wmf_placeable(4000), "wmf", 22 + 8000},
      {"WOFF", &format_woff, woff_file(5000, 7), "woff", 5000},
      {"Paint Shop Pro 5 blocks", &format_psp, psp_file(3, {40, 1200, 700}), "psp", 0},
      {"Paint Shop Pro 7 blocks", &format_psp, psp_file(5, {46, 3000, 10, 510}), "psp", 0},
      {"GIMP v001", &format_xcf, xcf_file("gimp xcf v001", 640, 0), "xcf", 0},
      {"GIMP file", &format_xcf, xcf_file("gimp xcf file", 640, 2), "xcf", 0},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u}) {
      // Both block sizes must give the same result, as the handler may not depend on how the data
      // is cut up.
      const handler_outcome o = run_handler(*c.format, c.file, {.blocksize = bs, .fill = FILL_RANDOM});
      EXPECT_EQ(o.extension, c.extension) << c.what;
      // These entries have 0 in the table because no single field gives their length; the walk has
      // to add up the blocks and arrive at the file size.
      if (c.format == &format_psp) {
        // The walk ends where no block header follows the last block.
        EXPECT_EQ(o.length, c.file.size()) << c.what << " " << bs;
        EXPECT_EQ(o.end, END_STOP) << c.what;
      } else if (c.length != 0) {
        EXPECT_EQ(o.length, c.length) << c.what << " " << bs;
        EXPECT_EQ(o.end, END_STOP) << c.what;
      } else {
        EXPECT_NE(o.end, END_STOP) << c.what;
      }
    }
}

TEST(HeaderLengths, RefuseDamagedHeaders) {
  struct refusal_case {
    const char *what;
    const format_descriptor_t *format;
    bytes file;
  };
  // Offsets fall on single fields: in the metafile, 12 is the largest record, raised from 688 to
  // 65535 words in a file of 700. A WOFF with 7 tables needs 44 + 7 * 20 = 184 bytes for header
  // and directory, so a length of 100 cannot be right.
  const refusal_case cases[] = {
      {"metafile header size", &format_wmf, patched(wmf_standard(700), 2, {10})},
      {"metafile type 3", &format_wmf, patched(wmf_standard(700), 0, {3})},
      {"metafile record longer than the file", &format_wmf, patched(wmf_standard(700), 12, {0xFF, 0xFF})},
      {"metafile parameter count", &format_wmf, patched(wmf_standard(700), 16, {1})},
      {"placeable checksum", &format_wmf, patched(wmf_placeable(700), 20, {0})},
      {"enhanced-metafile comment bytes", &format_wmf, bytes{0x20, 0x45, 0x4D, 0x46, 0, 0, 1, 0} + bytes(600, 0)},
      {"WOFF flavour", &format_woff, patched(woff_file(5000, 7), 4, {0x7F})},
      {"WOFF reserved", &format_woff, patched(woff_file(5000, 7), 15, {1})},
      {"WOFF length below its directory", &format_woff, patched(woff_file(5000, 7), 8, {0, 0, 0, 100})},
      {"Paint Shop Pro version 2", &format_psp, patched(psp_file(3, {40}), 32, {2})},
      {"Paint Shop Pro first block not the attributes", &format_psp, patched(psp_file(3, {40}), 40, {1})},
      {"GIMP base type 3", &format_xcf, xcf_file("gimp xcf v002", 640, 3)},
      {"GIMP zero width", &format_xcf, xcf_file("gimp xcf v002", 0, 0)},
      {"GIMP magic without its zero", &format_xcf, patched(xcf_file("gimp xcf v002", 640, 0), 13, {'1'})},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(*c.format, c.file).end, END_REFUSED) << c.what;
}

TEST(HeaderLengths, PaintShopProBlockHeaderAcrossABlockBoundary) {
  // Block headers at 36, 36+14+440 = 490 (crossing 512) and beyond.
  const bytes f = psp_file(3, {440, 3000, 20});
  const handler_outcome o = run_handler(format_psp, f, {.blocksize = 512, .fill = FILL_ZEROS});
  // The block walk adds 36 + 454 + 3014 + 34 = 3538 bytes, then meets zero fill, which cannot pass
  // for a block header because it lacks the ~BK mark.
  EXPECT_EQ(o.length, f.size());
  EXPECT_EQ(o.end, END_STOP);
}

} // namespace
