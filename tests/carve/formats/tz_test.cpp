// Members whose header alone gives the length or settles nothing more: time-zone files, XPCOM type
// libraries, xv thumbnails, WordPerfect documents, SPSS files, TiVo recordings, and the members
// known by their signature only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

bytes zeros(size_t n) { return bytes(n, 0); }
// Repeatable filler: byte i is seed + 31 * i, which alone would repeat after 256 bytes, so i >> 8
// is added to make each further run of 256 differ. With the default seed it starts 7, 38, 69.
bytes pattern(size_t n, uint8_t seed = 7) {
  bytes b(n);
  for (size_t i = 0; i < n; i++)
    b[i] = (uint8_t)(seed + i * 31 + (i >> 8));
  return b;
}

// A version 1 time-zone file: header with the given counts, then their data.
bytes tzif_v1(uint32_t timecnt, uint32_t typecnt, uint32_t charcnt) {
  // The version byte at 4 stays zero, which marks version 1. The big-endian counts begin at 20:
  // three that are zero here, then timecnt at 32, typecnt at 36 and charcnt at 40. The cases below
  // patch these offsets.
  bytes h = bytes_of("TZif") + zeros(16) + be32(0) + be32(0) + be32(0) + be32(timecnt) + be32(typecnt) +
            be32(charcnt);
  // A transition takes 4 bytes of time and 1 of type index, a type record takes 6. Counts of 3, 2
  // and 8 give 15 + 12 + 8 = 35 bytes after the 44-byte header, 79 in all.
  return h + pattern(timecnt * 5 + typecnt * 6 + charcnt);
}

bytes xv_thumbnail(unsigned w, unsigned h, const char *maxval = "255") {
  const std::string head = "P7 332\n#XVVERSION:Version 2.28  Rev: 9/26/92\n#IMGINFO:64x48 Color JPEG\n"
                           "#END_OF_COMMENTS\n" + std::to_string(w) + " " + std::to_string(h) + " " + maxval + "\n";
  // One byte per pixel, so 64 x 48 adds 3072 bytes right after the newline that follows maxval.
  return bytes_of(head) + pattern(w * h);
}

// The prefix is 24 bytes with the file size at 20, so size must be at least 24: a smaller one
// would wrap the unsigned subtraction that sizes the filler.
bytes wp6_document(uint32_t size) {
  bytes b = bytes{0xFF, 'W', 'P', 'C'} + le32(0x200) + bytes{1, 0x0A, 2, 1, 0, 0, 0, 0} + zeros(4) + le32(size);
  return b + pattern(size - b.size());
}

bytes spss_header(bool big_endian, uint32_t compression) {
  auto u32 = [&](uint32_t v) { return big_endian ? be32(v) : le32(v); };
  // The product name is padded with spaces to a fixed 60 bytes, because every later field sits at
  // a fixed offset: compression at 72, bias at 84, date at 92, time at 101.
  bytes name = bytes_of("@(#) SPSS DATA FILE MS Windows 21.0.0");
  name.resize(60, ' ');
  // The double 100.0 in little-endian order. Reversing the bytes gives the big-endian form,
  // matching what u32 does for the integers.
  bytes bias = {0, 0, 0, 0, 0, 0, 0x59, 0x40};
  if (big_endian)
    std::reverse(bias.begin(), bias.end());
  bytes label(64, ' ');
  return bytes_of("$FL2") + name + u32(2) + u32(3) + u32(compression) + u32(0) + u32(10) + bias +
         bytes_of("05 Mar 24") + bytes_of("13:45:10") + label + zeros(3) + pattern(1000);
}

struct case_t {
  const char *name;
  const format_descriptor_t *format;
  bytes file;
  const char *extension; // "" = refused
  uint64_t length;       // 0 = not checked
};

std::vector<case_t> cases() {
  const bytes shanghai = load_sample("containers/shanghai.tz");
  bytes tz_v1 = tzif_v1(3, 2, 8);
  bytes xpt = bytes_of("XPCOM\nTypeLib\r\n") + bytes{0x1A, 1, 2, 0, 3} + be32(700);
  xpt = xpt + pattern(700 - xpt.size());
  bytes xpt_v9 = patched(xpt, 16, {9});
  // Refused entries mostly change one field of an accepted file. In the time-zone ones, 24 holds a
  // count that must be 0 or equal typecnt, so 1 against 2 types fails, and 44 + 29 * 5 + 3 * 6 +
  // 12 = 219 is where the second header starts once the version 1 data is passed. For SPSS, 0x58
  // at 90 turns the bias from 100.0 into 96.0.
  return {
      {"tz_v2_real", &format_tz, shanghai, "tz", shanghai.size()},
      {"tz_v1", &format_tz, tz_v1, "tz", tz_v1.size()},
      {"tz_isstd_count_of_other_types", &format_tz, patched(tz_v1, 24, be32(1)), "", 0},
      {"tz_no_types", &format_tz, patched(tz_v1, 36, be32(0)), "", 0},
      {"tz_v2_second_header_missing", &format_tz, patched(shanghai, 44 + 29 * 5 + 3 * 6 + 12, bytes_of("XXXX")), "",
       0},
      {"tz_v2_footer_not_text", &format_tz, patched(shanghai, shanghai.size() - 3, {0x01}), "", 0},
      {"xpt", &format_xpt, xpt, "xpt", 700},
      {"xpt_unknown_major", &format_xpt, xpt_v9, "", 0},
      {"xv", &format_xv, xv_thumbnail(64, 48), "xv", xv_thumbnail(64, 48).size()},
      {"xv_not_255", &format_xv, xv_thumbnail(64, 48, "127"), "", 0},
      {"wpd6", &format_wpd, wp6_document(3000), "wpd", 3000},
      {"wpd5_no_size", &format_wpd, patched(wp6_document(3000), 10, {0}), "wpd", 0},
      {"wpd_other_product", &format_wpd, patched(wp6_document(3000), 8, {7}), "", 0},
      {"wpd_size_inside_prefix", &format_wpd, patched(wp6_document(3000), 20, le32(0x100)), "", 0},
      {"sav_little", &format_sav, spss_header(false, 1), "sav", 0},
      {"sav_big", &format_sav, spss_header(true, 0), "sav", 0},
      {"sav_bias", &format_sav, patched(spss_header(false, 1), 90, {0x58}), "", 0},
      {"sav_compression", &format_sav, spss_header(false, 7), "", 0},
      {"tivo", &format_TiVo, bytes_of("TiVo") + bytes{0, 4, 0, 0x0D, 0, 0} + be32(0x4000) + bytes{0, 3} + pattern(600),
       "TiVo", 0},
      {"tivo_no_chunks", &format_TiVo, bytes_of("TiVo") + bytes{0, 4, 0, 0x0D, 0, 0} + be32(0x4000) + bytes{0, 0},
       "", 0},
  };
}

TEST(HeaderSizedMembers, ExtensionAndLength) {
  for (const case_t &c : cases()) {
    const handler_outcome o = run_handler(*c.format, c.file, {.fill = FILL_RANDOM});
    EXPECT_EQ(o.extension, c.extension) << c.name;
    // A zero length covers refused files and also accepted ones whose header settles no length, so
    // for those only the extension is compared.
    if (c.length != 0) {
      EXPECT_EQ(o.length, c.length) << c.name;
      EXPECT_EQ(o.end, END_STOP) << c.name << " " << harness_end_name(o.end);
    }
  }
}

TEST(HeaderSizedMembers, SpssCreationDateIsTheModificationTime) {
  // The header carries "05 Mar 24" and "13:45:10", so the two-digit year has to be read as 2024.
  // At UTC that is 1709646310. The bounds are noon on the 4th and noon on the 6th, wide enough for
  // the local time zone of the machine running the test.
  const handler_outcome o = run_handler(format_sav, spss_header(false, 1));
  ASSERT_EQ(o.extension, "sav");
  EXPECT_NE(o.mtime, 0);
  // Day 5 of March 2024 in local time: later than the 4th and earlier than the 6th at UTC.
  EXPECT_GT(o.mtime, 1709510400 + 12 * 3600);
  EXPECT_LT(o.mtime, 1709683200 + 12 * 3600);
}

// Members known by their signature alone: the signature is all they need, and a damaged signature
// byte makes them unknown.
struct signature_member {
  const format_descriptor_t *format;
  unsigned offset;
  bytes signature;
};

TEST(SignatureOnlyMembers, SignatureRecognisedAndDamagedSignatureNot) {
  const signature_member members[] = {
      {&format_sqm, 0, {0x4D, 0x53, 0x51, 0x4D, 0x78, 0x00}},
      {&format_tax, 0, bytes_of("TTFN") + bytes{1, 1}},
      {&format_tib, 0, {0xB4, 0x6E, 0x68, 0x44}},
      {&format_tib, 0, {0xCE, 0x24, 0xB9, 0xA2, 0x20, 0x00, 0x00}},
      {&format_tph, 0, bytes_of("#UGC:2 MFG_TOOL_PATH")},
      {&format_tpl, 0, bytes_of("8BTP") + zeros(3)},
      {&format_v2i, 0, bytes_of("$CAN")},
      {&format_vault, 0, bytes_of("SafeBootEncVol1") + bytes{0, 1, 1}},
      {&format_vfb, 0, {0x1A, 'W', 'L', 'F', '1', '0', 3, 0}},
      {&format_wallet, 0, {0xBA, 'W', 'A', 'L', 'L', 'E', 'T', 0}},
      {&format_wnk, 0, bytes_of("RPKWI") + bytes{2}},
      {&format_wpb, 0, bytes_of("WPB2") + zeros(4)},
      {&format_wtv, 0, {0xB7, 0xD8, 0x00, 0x20, 0x37, 0x49, 0xDA, 0x11, 0xA6, 0x4E, 0x00, 0x07, 0xE9, 0x5E, 0xAD, 0x8D}},
      {&format_xfi, 16, bytes_of(", Fuel Air Spark Technologies   ")},
      {&format_xsv, 20, {0x42, 0x4C, 0x4F, 0x43, 0x4B, 0x4C, 0xDC, 0x1D, 0x64}},
      {&format_z2d, 40, {0xC3, 0x40}},
  };
  for (const signature_member &m : members) {
    // Header fields before a signature at an offset: small numbers in wide words.
    bytes head(m.offset, 0);
    // Writes 1, 5, 9 and so on into the first byte of each four, leaving the other three zero. An
    // offset of 40 thus gets ten small little-endian numbers and thirty zero bytes, which the z2d
    // entry needs to be accepted.
    for (size_t i = 0; i < head.size(); i += 4)
      head[i] = (uint8_t)(i + 1);
    const bytes file = head + m.signature + pattern(3000, 99);
    const handler_outcome o = run_handler(*m.format, file, {.fill = FILL_ZEROS});
    EXPECT_EQ(o.extension, m.format->extension);
    // Nothing settles the length: the candidate runs on.
    EXPECT_NE(o.end, END_STOP) << m.format->extension;
    // XOR with 0x55 always changes the byte, whatever its value. Damaging the last byte shows that
    // the signature is compared to its full length.
    const bytes damaged = patched(file, m.offset + m.signature.size() - 1, {(uint8_t)(m.signature.back() ^ 0x55)});
    EXPECT_EQ(run_handler(*m.format, damaged).extension, "") << m.format->extension;
  }
}

TEST(SignatureOnlyMembers, Z2dWantsHeaderFieldsBeforeItsSignature) {
  // Random-looking bytes before C3 40 are not a header.
  const bytes noise = pattern(40, 0x11) + bytes{0xC3, 0x40} + pattern(600, 3);
  EXPECT_EQ(run_handler(format_z2d, noise).extension, "");
  // The same bytes with zeros at 0, 5, up to 35, eight in all, are accepted. The noise had no zero
  // among its first 40 bytes, since 17 + 31 * i first reaches a multiple of 256 at i = 49.
  bytes fields = noise;
  for (size_t i = 0; i < 40; i += 5)
    fields[i] = 0;
  EXPECT_EQ(run_handler(format_z2d, fields).extension, "z2d");
}

} // namespace
