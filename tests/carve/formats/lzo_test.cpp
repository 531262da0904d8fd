// lzop handler: the header proven by its checksum, and the walk over the blocks to the closing
// zero size.
#include <gtest/gtest.h>

#include <zlib.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

const bytes magic = {0x89, 'L', 'Z', 'O', 0x00, 0x0D, 0x0A, 0x1A, 0x0A};

// An lzop 1.03 header with the given flags, its Adler-32 (CRC-32 with flag 0x1000) at the end.
bytes lzop_header(uint32_t flags) {
  // The method is the byte after three 16-bit versions, at offset 9 + 6 = 15 of the file, where
  // the "method 9" case patches it. The name is preceded by its length, 5, which must change along
  // with it.
  const bytes fields = be16(0x1030) + be16(0x2080) + be16(0x0940) + bytes{1, 5} + be32(flags) + be32(0x81A4) +
                       be32(1700000000) + be32(0) + bytes{5} + bytes_of("a.txt");
  // The sum covers the fields but not the magic. Adler-32 starts from 1 and CRC-32 from 0, as zlib
  // defines them.
  const uint32_t sum = (flags & 0x1000) != 0 ? (uint32_t)crc32(0, fields.data(), (uInt)fields.size())
                                             : (uint32_t)adler32(1, fields.data(), (uInt)fields.size());
  return magic + fields + be32(sum);
}

// A block of plain bytes stored in packed bytes, with the checksums flags ask for.
bytes block(uint32_t plain, uint32_t packed, uint32_t flags) {
  // The order is fixed: both sizes, the sums of the plain data, the sums of the packed data, then
  // the data. The sums are constants not computed from the data, so the walk has to step over them
  // without checking.
  bytes b = be32(plain) + be32(packed);
  if ((flags & 0x001) != 0)
    b = b + be32(0x11111111);
  if ((flags & 0x100) != 0)
    b = b + be32(0x22222222);
  // A block that did not shrink is stored as it is and has no sums of packed data. With flags
  // 0x303, a 700/700 block takes 8 + 8 + 700 bytes, while a 262144/5000 block takes 8 + 16 + 5000.
  if (packed < plain) {
    if ((flags & 0x002) != 0)
      b = b + be32(0x33333333);
    if ((flags & 0x200) != 0)
      b = b + be32(0x44444444);
  }
  return b + bytes(packed, 0x6B);
}

TEST(LzoWalk, BlocksToTheClosingZero) {
  struct file_case {
    const char *what;
    uint32_t flags;
  };
  const file_case cases[] = {
      {"Adler-32 of the plain data", 0x03000001},
      {"both checksums of both", 0x03000303},
      {"CRC-32 header, no checksums", 0x03001000},
  };
  for (const auto &c : cases) {
    // The middle block is the stored one, so a walk that expects packed sums there loses its
    // place. With flags 0x03000001 the file is 43 + 5012 + 712 + 42 + 4 = 5813 bytes.
    const bytes file = lzop_header(c.flags) + block(262144, 5000, c.flags) + block(700, 700, c.flags) +
                       block(100000, 30, c.flags) + be32(0);
    // At 32 bytes even the 43-byte header spans two disk blocks.
    for (unsigned bs : {32u, 512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_lzo, file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "lzo") << c.what;
        EXPECT_EQ(o.length, file.size()) << c.what << " bs " << bs;
        EXPECT_EQ(o.end, END_STOP) << c.what << " bs " << bs << " " << harness_end_name(o.end);
        EXPECT_EQ(o.mtime, 1700000000) << c.what;
      }
  }
}

TEST(LzoWalk, BrokenBlockOrDamagedHeader) {
  const uint32_t flags = 0x03000001;
  const bytes head = lzop_header(flags);
  const bytes bad_block = head + block(1000, 2000, flags) + be32(0); // packed above plain
  const handler_outcome o = run_handler(format_lzo, bad_block, {.blocksize = 512, .fill_length = 0});
  // The header is valid, so the candidate is accepted first and fails only in the walk.
  EXPECT_EQ(o.end, END_ERROR);
  struct header_case {
    const char *what;
    bytes file;
  };
  const header_case refused[] = {
      {"checksum damaged", patched(head, head.size() - 1, {(uint8_t)(head.back() ^ 1)})},
      {"method 9", patched(head, 15, {9})},
      {"random after the magic", magic + bytes{0x10, 0x30, 0x20, 0x80, 0x09, 0x40, 0x01, 0x05, 0x7A, 0x0C, 0x33} + bytes(200, 0x42)},
  };
  // A well-formed block and the closing zero follow each header, so the refusal must come from the
  // header.
  for (const auto &c : refused)
    EXPECT_EQ(run_handler(format_lzo, c.file + block(10, 10, flags) + be32(0)).extension, "") << c.what;
}

} // namespace
