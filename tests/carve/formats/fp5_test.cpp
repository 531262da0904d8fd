// The members whose header checks go little beyond their signature: each is recognised from a
// minimal file and refused when its signature or the field it checks is damaged; none of them
// knows the file's end, so the candidate runs to the data's end.
#include <gtest/gtest.h>

#include <cstring>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// The signature at offset, in a 1 KiB block of 0x20 bytes (whose other checks pass).
bytes with_signature(unsigned offset, const bytes &signature, size_t size = 1024) {
  // Grows the block when the signature lies deep, leaving at least 64 filler bytes after it, so
  // the copy below stays in bounds. The myo signature at 2510 gives 2510 + 6 + 64 = 2580 bytes;
  // one at offset 0 keeps the default 1024.
  bytes b(std::max<size_t>(size, offset + signature.size() + 64), 0x20);
  std::copy(signature.begin(), signature.end(), b.begin() + offset);
  return b;
}
// Stops at the first zero byte and leaves out the terminator, so a signature with zeros inside has
// to be joined from pieces, as the paf rows do with bytes{0}.
bytes text(const char *t) { return bytes(t, t + std::strlen(t)); }

// One row of the table: file must be accepted under extension, and damaged must be refused by the
// same format. A format may have several rows.
struct member_case {
  const format_descriptor_t *format;
  const char *extension;
  bytes file;
  bytes damaged; // refused
};

std::vector<member_case> members() {
  // These 15 bytes are common to fp5 and fp7; what follows them decides, 0x00 for fp5 and "HBAM7"
  // for fp7.
  const bytes fp = {0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x05, 0x00, 0x02, 0x00, 0x02, 0xC0};
  // The 5 sits at byte 8 + 4 + 4 = 16, which the damaged row overwrites with 0 while leaving the
  // signature whole.
  const bytes lit = with_signature(0, text("ITOLITLS") + bytes{1, 0, 0, 0, 0x28, 0, 0, 0, 5, 0, 0, 0});
  // The text ends at byte 18 and a zero follows it, so the 1 is at byte 20, where the damaged row
  // writes 7.
  const bytes mdb = with_signature(0, bytes{0, 1, 0, 0} + text("Standard Jet DB") + bytes{0, 1, 0, 0, 0}, 4096);
  // The text starts at byte 17, so the patch at 33 replaces the "0" of "5.0.3" with a control
  // byte.
  const bytes freeway = with_signature(16, bytes{0x13} + text("Freeway 5 Pro 5.0.3"));
  const bytes fob = text("Table 18 Customer\r\n{\r\n  OBJECT-PROPERTIES\r\n  {\r\n") + bytes(960, ' ');
  // Used at offset 2 in the good file and at 0 in the damaged one: the position is tested, not the
  // text. The myo row does the same with a shift of one byte.
  const bytes gerber = text("Gerber Scientific Products GRAPHIX ADVANTAGE");
  // The gm6 and fob formats have two rows because two different headers are accepted for each. The
  // second fob refusal has a well-formed type and number, but its name is 36 characters long; the
  // first has no number at all.
  return {
      {&format_fp5, "fp5", with_signature(0, fp + bytes{0x00}), with_signature(0, fp + bytes{0x01})},
      {&format_fp7, "fp7", with_signature(0, fp + text("HBAM7")), with_signature(0, fp + text("HBAM8"))},
      {&format_frm, "frm", with_signature(0, text("#UGC:2 DWGFORM")), with_signature(0, text("#UGC:2 DWGFORN"))},
      {&format_mfg, "mfg", with_signature(0, text("#UGC:2 MFG_ASSEM")), with_signature(0, text("#UGC:3 MFG_ASSEM"))},
      {&format_fwd, "fwd", with_signature(0, text("FRWD0120")), with_signature(0, text("FRWD0121"))},
      {&format_gct, "gct", with_signature(0, text("JLGEN2XFI")), with_signature(0, text("JLGEN3XFI"))},
      {&format_gm6, "gm6", with_signature(0, {0x91, 0xD5, 0x12, 0x00, 0x58, 0x02, 0x00, 0x00}),
       with_signature(0, {0x91, 0xD5, 0x12, 0x00, 0x20, 0x03, 0x00, 0x00})},
      {&format_gm6, "gm6", with_signature(0, {0x91, 0xD5, 0x12, 0x00, 0xF4, 0x01, 0x00, 0x00}),
       with_signature(0, {0x91, 0xD5, 0x12, 0x01, 0xF4, 0x01, 0x00, 0x00})},
      {&format_hr9, "hr9",
       with_signature(0, bytes{0xC0, 0xDE, 0xCA, 0xFE, 0, 0, 0, 0} + text("Heredis") + bytes{0x99, 0x20}),
       with_signature(0, bytes{0xC0, 0xDE, 0xCA, 0xFE, 0, 0, 0, 0} + text("Heredis") + bytes{0x98, 0x20})},
      {&format_info, "info",
       with_signature(0, {0x7A, 0x62, 0x65, 0x78, 0x04, 0, 0, 0x4C, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0x04, 0, 0}),
       with_signature(0, {0x7A, 0x62, 0x65, 0x78, 0x05, 0, 0, 0x4C, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0x04, 0, 0})},
      {&format_mfa, "mfa", with_signature(0, text("MMF2") + bytes{4, 0, 0, 0}),
       with_signature(0, text("MMF2") + bytes{3, 0, 0, 0})},
      {&format_mig, "mig", with_signature(0, text("1giM") + bytes{2, 0, 0, 0}),
       with_signature(0, text("1giM") + bytes{1, 0, 0, 0})},
      {&format_myo, "myo", with_signature(2510, text("FC!DEF")), with_signature(2511, text("FC!DEF"))},
      {&format_nk2, "nk2", with_signature(0, {0x0D, 0xF0, 0xAD, 0xBA, 0x0A, 0, 0, 0}),
       with_signature(0, {0x0D, 0xF0, 0xAD, 0xBA, 0x0B, 0, 0, 0})},
      {&format_oci, "oci", with_signature(0, text("OPIM0") + bytes{0, 0, 0}),
       with_signature(0, text("OPIM1") + bytes{0, 0, 0})},
      {&format_paf, "paf", with_signature(0, text("500") + bytes{0} + text("500") + bytes{0} + text("PAF")),
       with_signature(0, text("500") + bytes{0} + text("501") + bytes{0} + text("PAF"))},
      {&format_pap, "pap", with_signature(0, text("PAP1")), with_signature(0, text("PAP2"))},
      {&format_pds, "pds",
       with_signature(0, bytes{0x0C, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0x04} + text("[HEADER]")),
       with_signature(0, bytes{0x0C, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0x04} + text("[HEADEX]"))},
      {&format_plt, "plt", with_signature(2, gerber), with_signature(0, gerber)},
      // Members with a check past the signature: the damaged file passes the signature.
      {&format_freeway, "freeway", freeway, patched(freeway, 33, {0x01})},
      {&format_lit, "lit", lit, patched(lit, 16, {0})},
      {&format_mdb, "mdb", mdb, patched(mdb, 20, {7})},
      {&format_fob, "fob", fob, text("Table of contents\r\n") + bytes(1000, ' ')},
      {&format_fob, "fob", text("MenuSuite 1010 Dept-MenuSuite\r\n") + bytes(1000, ' '),
       text("Form 12 a name longer than thirty characters\r\n") + bytes(1000, ' ')},
  };
}

TEST(SignatureMembers, RecognisedAndRefused) {
  for (const member_case &c : members()) {
    // Filler follows the file, so a handler that found an end of its own would stop before the
    // data runs out and fail the check on o.end.
    const handler_outcome o = run_handler(*c.format, c.file, {.fill_length = 4096});
    EXPECT_EQ(o.extension, c.extension) << c.format->extension;
    EXPECT_EQ(o.format, c.format->extension);
    EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.format->extension << " " << harness_end_name(o.end);
    EXPECT_EQ(run_handler(*c.format, c.damaged).end, END_REFUSED) << c.format->extension;
  }
}

// Tests the first line alone: the accepted rows have no "{" or properties after it, unlike the fob
// file in members().
TEST(SignatureMembers, FobObjectLine) {
  struct line_case {
    const char *line;
    bool accepted;
  };
  const line_case cases[] = {
      {"Codeunit 80 Sales-Post\r\n", true},
      {"XMLport 5050 Export Contact\r\n", true},
      {"Report 0 Zero\r\n", false},         // object numbers start at 1
      {"Table 18 Customer\n", false},       // lines end with CR LF
      {"Table 18 \r\n", false},             // a name is needed
      {"Table 12345678901 Big\r\n", false}, // more than ten digits
      {"Dataport 5 Name \r\n", false},      // no trailing space
  };
  for (const auto &c : cases) {
    // The padding holds no line end, so the row ending in a bare LF has no CR LF anywhere in its
    // file.
    const bytes file = text(c.line) + bytes(1000, ' ');
    // Any end but a refusal counts as accepted, which lets one comparison serve both kinds of row.
    EXPECT_EQ(run_handler(format_fob, file).end != END_REFUSED, c.accepted) << c.line;
  }
}

} // namespace
