// Members whose layout gives nothing beyond the signature (Shorten and the others below): each is
// recognised by its signature bytes at their offset, refuses a block where one of those bytes
// differs, and runs until the next header. Last, a pass of all the prc to spf members over random
// bytes, which must find nothing.
#include <gtest/gtest.h>

#include <string>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

struct signature_case {
  const format_descriptor_t *format;
  unsigned offset;
  std::string signature;
};

const signature_case cases[] = {
    {&format_prt, 0, "#UGC:2 PART "},
    {&format_psf, 12, "PSD5RDOC"},
    {&format_ptf, 0, std::string("\x03" "0010111100101011\x00\x01", 19)},
    {&format_pzf, 0, "PCFFGRA4"},
    {&format_pzh, 2500, std::string("\x00\x00\x01" "8.0\x00\x02\x05\x03", 10)},
    {&format_qdf, 0, std::string("\xAC\x9E\xBD\x8F\x00\x00", 6)},
    {&format_qkt, 0, std::string("qktk\x00\x00\x00\x08", 8)},
    {&format_rfp, 0, "URL3:ver3:"},
    {&format_rlv, 0, std::string("rvl\x00", 4)},
    {&format_rns, 0, "Propellerheads Reason Song File"},
    {&format_save, 8, std::string("A\x00" "C\x00" "I\x00" "I\x00", 8)},
    {&format_ses, 0, "COOLNESS"},
    {&format_sgcta, 0, std::string("CamBFile\x01\x00\x00\x00\x00\x00\x00\x00", 16)},
    {&format_shn, 0, "ajkg\x02"},
    {&format_sib, 0, "\x0FSIBELIUS"},
    {&format_skd, 0, "AutoSketch drawing database\r\n"},
    {&format_skp, 0,
     std::string("\xFF\xFE\xFF\x0E" "S\0k\0e\0t\0c\0h\0U\0p\0 \0M\0o\0d\0e\0l\0", 32)},
    {&format_sp3, 0, std::string("\x03\x01\x00\x00\x00\x00\x00\x00", 8)},
    {&format_sp3, 0, std::string("\x03\x02\x00\x00\x00\x00\x00\x00", 8)},
    {&format_spf, 0, std::string("SPFI\x00\x02\x00\x00\x41\x00\x00\x00", 12)},
};

// A 3072-byte file: filler, the signature at its offset.
bytes file_of(const signature_case &c) {
  bytes f(3072, 0x55);
  std::copy(c.signature.begin(), c.signature.end(), f.begin() + c.offset);
  return f;
}

TEST(SignatureOnly, RecognisedAndRunsToTheNextHeader) {
  for (const auto &c : cases) {
    const bytes f = file_of(c);
    const handler_outcome o = run_handler(*c.format, f + f);
    EXPECT_EQ(o.extension, c.format->extension) << c.format->extension;
    EXPECT_EQ(o.end, END_NEXT_HEADER) << c.format->extension << " " << harness_end_name(o.end);
    EXPECT_EQ(o.length, 3072u) << c.format->extension;
  }
}

TEST(SignatureOnly, EveryByteOfTheSignatureCounts) {
  for (const auto &c : cases)
    for (size_t i = 0; i < c.signature.size(); i++) {
      bytes f = file_of(c);
      f[c.offset + i] ^= 0x40;
      EXPECT_EQ(run_handler(*c.format, f).end, END_REFUSED) << c.format->extension << " byte " << i;
    }
}

// Random bytes: every member from prc to spf enabled, no candidate.
TEST(SignatureOnly, GroupFindsNothingInRandomBytes) {
  bytes image(8u << 20);
  uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (auto &b : image) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = (uint8_t)(x >> 24);
  }
  const std::vector<const format_descriptor_t *> group = {
      &format_prc,  &format_prt, &format_psf, &format_pst,   &format_ptb, &format_ptf, &format_pyc,
      &format_pzf,  &format_pzh, &format_qbb, &format_qdf,   &format_qkt, &format_qxd, &format_ra,
      &format_reg,  &format_res, &format_rfp, &format_rlv,   &format_rm,  &format_rns, &format_rpm,
      &format_rx2,  &format_save, &format_ses, &format_sgcta, &format_shn, &format_sib, &format_sit_3d,
      &format_skd,  &format_skp, &format_sp3, &format_spe,   &format_spf, &format_sit};
  EXPECT_TRUE(carve_image_bytes(image, 512, group).empty());
}

} // namespace
