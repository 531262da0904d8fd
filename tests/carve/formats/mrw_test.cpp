// Raw pictures: Minolta MRW (length from the PRD block, date from the TTW block's Exif) and
// Olympus ORF (a TIFF variant: IFD checks, date from the Exif reader).
#include <gtest/gtest.h>

#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// A TIFF structure (byte order mark given) with one IFD holding DateTime (0x0132).
bytes tiff_with_date(bool big, const std::string &magic_tail) {
  const std::string date = "2025:03:04 05:06:07";
  auto w16 = [big](uint16_t v) { return big ? be16(v) : le16(v); };
  auto w32 = [big](uint32_t v) { return big ? be32(v) : le32(v); };
  // The IFD follows the 8-byte header directly, so its entry count is at 8 and its two 12-byte
  // entries are at 10 and 22. The ORF test patches by these offsets.
  bytes t = bytes_of(big ? "MM" : "II") + bytes_of(magic_tail) + w32(8);
  t = t + w16(2) + w16(0x010F) + w16(2) + w32(4) + bytes_of("OLY") + bytes{0};
  // The date is 19 characters and a NUL, too long for the entry's 4-byte value field, so the entry
  // holds offset 38: header 8, count 2, entries 24, next-IFD link 4.
  t = t + w16(0x0132) + w16(2) + w32(20) + w32(8 + 2 + 24 + 4);
  t = t + w32(0) + bytes_of(date) + bytes{0};
  return t;
}

bytes mrw(uint16_t h, uint16_t w, uint8_t bits, uint8_t storage) {
  bytes prd = bytes_of("21810002") + be16(h) + be16(w) + be16(h) + be16(w) + bytes{bits, 12, storage, 0, 0, 0, 0x00, 0x01};
  // The explicit length keeps the leading NUL, which would otherwise end the string at once.
  const bytes tiff = tiff_with_date(true, std::string("\0*", 2));
  const bytes blocks = bytes{0, 'P', 'R', 'D'} + be32(24) + prd + bytes{0, 'T', 'T', 'W'} + be32((uint32_t)tiff.size()) + tiff;
  // The size field counts only the blocks, not the 8 bytes of tag and size before them.
  return bytes{0, 'M', 'R', 'M'} + be32((uint32_t)blocks.size()) + blocks;
}

TEST(MrwHeader, LengthFromTheSensorSize) {
  const bytes head = mrw(40, 60, 12, 0x59);
  const bytes file = head + bytes(40 * 60 * 12 / 8, 0x3F);
  const handler_outcome o = run_handler(format_mrw, file, {.blocksize = 512, .fill = FILL_RANDOM});
  EXPECT_EQ(o.extension, "mrw");
  EXPECT_EQ(o.length, file.size());
  EXPECT_EQ(o.end, END_STOP);
  EXPECT_EQ(o.mtime, local_time_of(2025, 3, 4, 5, 6, 7));
  // The header's size does not depend on the values in it, so head.size() holds here too. Samples
  // of 16 bits take 2 bytes each, 4800 in all, against 3600 for packed 12-bit ones.
  EXPECT_EQ(run_handler(format_mrw, mrw(40, 60, 16, 0x52) + bytes(4800, 0)).length, head.size() + 40 * 60 * 2);
  struct header_case {
    const char *what;
    bytes file;
  };
  // The PRD data starts at 16, after two 8-byte tag and size pairs: the first height is at 16 + 8,
  // the stored bits at 16 + 16, the storage method at 16 + 18.
  const header_case refused[] = {
      {"no PRD first", patched(file, 8, bytes{0, 'T', 'T', 'W'})},
      {"zero height", patched(file, 16 + 8, be16(0))},
      {"10 bits stored", patched(file, 16 + 16, {10})},
      {"storage method 0x40", patched(file, 16 + 18, {0x40})},
  };
  for (const auto &c : refused)
    EXPECT_EQ(run_handler(format_mrw, c.file).extension, "") << c.what;
}

TEST(OrfHeader, IfdChecksAndDate) {
  const bytes orf = tiff_with_date(false, "RO") + bytes(2000, 0x10);
  const handler_outcome o = run_handler(format_orf, orf, {.blocksize = 512, .fill_length = 0});
  EXPECT_EQ(o.extension, "orf");
  EXPECT_EQ(o.mtime, local_time_of(2025, 3, 4, 5, 6, 7));
  EXPECT_EQ(o.end, END_OUT_OF_DATA);
  EXPECT_EQ(run_handler(format_orf, patched(orf, 2, bytes_of("RS"))).extension, "orf");
  struct header_case {
    const char *what;
    bytes file;
  };
  // Tag 0x0100 in the second entry is below the first entry's 0x010F, which breaks the ascending
  // order.
  const header_case refused[] = {
      {"no entries", patched(orf, 8, le16(0))},
      {"tags out of order", patched(orf, 10 + 12, le16(0x0100))},
      {"field type 0", patched(orf, 10 + 2, le16(0))},
  };
  for (const auto &c : refused)
    EXPECT_EQ(run_handler(format_orf, c.file).extension, "") << c.what;
}

} // namespace
