// Members whose header check reads a few fixed fields after the signature: Power Tab (version and
// file type), REX2 loops (the IFF content type and size), QuickBooks (the two fields that must
// agree) and QuarkXPress (the zero bytes before the byte order).
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

struct field_case {
  const char *what;
  const format_descriptor_t *format;
  bytes file;
  bool accepted;
};

TEST(FixedFields, AcceptAndRefuse) {
  const bytes body(300, 0x31);
  const bytes qbb_record = {0x45, 0x86, 0x00, 0x00, 0x06, 0x00, 0x02, 0x00, 0x01, 0x00};
  // Filler with the two fields at offsets 4 and 20 that must both match. The copies give their
  // count because the first literal contains zero bytes.
  bytes qbw(64, 0x77);
  std::copy_n("\x56\x00\x00\x00", 4, qbw.begin() + 4);
  std::copy_n("\x5E\xBA\x7A\xDA", 4, qbw.begin() + 20);
  // Power Tab versions 1 and 4 pass while 0 and 5 are refused, which fixes both ends of the range;
  // file types 0 and 1 pass and 2 does not. The QuickBooks refusals damage one field and leave the
  // other intact, so neither is enough alone. The QuarkXPress tag stands either at offset 0 or at
  // 4, after two zero bytes and the MM or II order mark.
  const field_case cases[] = {
      {"ptb 1.7 song", &format_ptb, bytes_of("ptab") + le16(4) + le16(0) + body, true},
      {"ptb 1.0 lesson", &format_ptb, bytes_of("ptab") + le16(1) + le16(1) + body, true},
      {"ptb version 0", &format_ptb, bytes_of("ptab") + le16(0) + le16(0) + body, false},
      {"ptb version 5", &format_ptb, bytes_of("ptab") + le16(5) + le16(0) + body, false},
      {"ptb file type 2", &format_ptb, bytes_of("ptab") + le16(4) + le16(2) + body, false},
      {"qbb backup record", &format_qbb, qbb_record + body, true},
      {"qbb both fields", &format_qbb, qbw, true},
      {"qbb field at 4 alone", &format_qbb, patched(qbw, 20, {0, 0, 0, 0}), false},
      {"qbb field at 20 alone", &format_qbb, patched(qbw, 4, {0x57}), false},
      {"qxd plain tag", &format_qxd, bytes_of("XPR3") + body, true},
      {"qxd big-endian", &format_qxd, bytes{0, 0} + bytes_of("MMXPR3") + body, true},
      {"qxd little-endian", &format_qxd, bytes{0, 0} + bytes_of("IIXPR3") + body, true},
      {"qxd bytes before the order", &format_qxd, bytes{0, 1} + bytes_of("MMXPR3") + body, false},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(*c.format, c.file);
    EXPECT_EQ(o.end != END_REFUSED, c.accepted) << c.what;
    // These checks yield no length, so an accepted candidate runs until the data ends.
    if (c.accepted) {
      EXPECT_EQ(o.extension, c.format->extension) << c.what;
      EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what;
    }
  }
}

TEST(Rx2Header, LengthFromTheContainerSize) {
  // An IFF size counts the bytes after the 8-byte tag and size fields, so 1992 gives a file of 8 +
  // 1992 = 2000 bytes, which the resize below fills up.
  bytes loop = bytes_of("CAT ") + be32(1992) + bytes_of("REX2") + bytes_of("GLOB") + be32(4) + bytes(4, 0);
  loop.resize(2000, 0x3C);
  for (unsigned bs : {512u, 4096u})
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_rx2, loop, {.blocksize = bs, .fill = fill});
      EXPECT_EQ(o.extension, "rx2");
      EXPECT_EQ(o.length, 2000u) << bs;
      EXPECT_EQ(o.end, END_STOP) << bs;
    }
  struct refusal_case {
    const char *what;
    bytes file;
  };
  // Both cases change one field of the accepted loop. The content type takes 4 bytes and a chunk
  // header 8, so the smallest size that holds a chunk is 12, and 11 falls one short.
  const refusal_case cases[] = {
      {"another IFF content type", patched(loop, 8, bytes_of("AIFF"))},
      {"size too small for a chunk", patched(loop, 4, be32(11))},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_rx2, c.file).end, END_REFUSED) << c.what;
}

} // namespace
