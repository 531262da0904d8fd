// The members whose header gives no length (AutoCAD drawings and the other signature-only members
// of this group): every signature at its offset starts a candidate that runs to the next header,
// and the few header fields they check refuse damaged blocks. Last, the members of the group that
// check fields beyond a short or common signature refuse random bytes that follow it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// A block holding `signature` at `offset`, the rest of it printable filler.
bytes block_with(unsigned offset, const bytes &signature, size_t size = 4096) {
  bytes b(size, 'x');
  // The copy has no bounds check, so offset plus signature length must fit in size.
  std::copy(signature.begin(), signature.end(), b.begin() + offset);
  return b;
}

// Takes the length explicitly because these signatures hold zero bytes, at which a C string would
// end. n must match the literal, or bytes are lost or read past its end.
bytes raw(const char *p, size_t n) { return bytes(p, p + n); }

// One signature of a format and where it sits in the block; a format with several signatures gets
// several rows.
struct signature_case {
  const format_descriptor_t *format;
  const char *extension;
  unsigned offset;
  bytes signature;
};

std::vector<signature_case> signature_cases() {
  // Some literals are split, as in "\x00""BOBO", because a following hex digit such as B or 4
  // would otherwise become part of the escape.
  std::vector<signature_case> cases = {
      {&format_ahn, "ahn", 8, bytes_of("AHNENBLATT")},
      {&format_all, "all", 0, raw("\x00\x00\x00H\x00\x00\x06\x04", 8)},
      {&format_als, "als", 0, raw("\xAB\x1EVx\x03", 5)},
      {&format_amd, "amd", 0, bytes_of("Licom-APS File V")},
      {&format_amd, "amd", 0, bytes_of("Licom-APS Tool File ")},
      {&format_apa, "apa", 8, bytes_of("com.apa.Document")},
      {&format_asm, "asm", 0, bytes_of("#UGC:2 ASSEMBLY 1234567 NX")},
      {&format_atd, "atd", 0, bytes_of("ABS0LUTEDATABASE")},
      {&format_bim, "bim", 0, raw("\x00\x1F\x01""4urn:schemas-professionalDisc", 32)},
      {&format_catdrawing, "catdrawing", 0, raw("V5_CFV2\x00\x00", 9)},
      {&format_comicdoc, "comicdoc", 0, bytes_of("fLmC0001")},
      {&format_csh, "csh", 0, raw("cush\x00\x00\x00\x02\x00\x00\x00\x03", 12)},
      {&format_cwk, "cwk", 0, raw("\x06\x07\xE1\x00""BOBO", 8)},
      {&format_cwk, "cwk", 0, raw("\x01\x00\x00\x00""BOBO", 8)},
      {&format_dbn, "dbn", 0, bytes_of("File created on ")},
      {&format_diskimage, "diskimage", 12, bytes_of("SPCI")},
      {&format_drw, "drw", 0, bytes_of("#UGC:2 DRAWING 1234567 NX")},
      {&format_exs, "exs", 0, raw("\x01\x01\x00\x00\x28\x00\x00\x00", 8)},
      {&format_fbk, "fbk", 0, bytes_of("TableData ")},
      {&format_fdb, "fdb", 5, raw("\x00\x00\x00\x5C\xA0\x83\x02", 7)},
  };
  // The fourth byte is the number itself, so "3" gives 0x03 and not the character 0x33.
  for (const char *v : {"3", "4", "5"})
    cases.push_back({&format_ddf, "ddf", 0, bytes_of("DDF") + bytes{(uint8_t)(v[0] - '0')}});
  // Here the version stays text: "12" gives AC1012, followed by five zero bytes.
  for (const char *v : {"12", "13", "14", "15", "18", "21", "23", "24"})
    cases.push_back({&format_dwg, "dwg", 0, bytes_of(std::string("AC10") + v) + bytes(5, 0)});
  return cases;
}

TEST(SignatureMembers, RunToTheNextHeader) {
  for (const auto &c : signature_cases()) {
    // The same header again 8 blocks later ends the first candidate there.
    const bytes first = block_with(c.offset, c.signature);
    const bytes file = first + first;
    // With no fill after the file, the second copy of the header is the last thing the run can
    // meet. Blocks of 512 bytes put it at the start of the ninth block, 8 * 512 = 4096.
    const handler_outcome o = run_handler(*c.format, file, {.blocksize = 512, .fill_length = 0});
    EXPECT_EQ(o.extension, c.extension) << c.extension << " " << c.offset;
    EXPECT_EQ(o.end, END_NEXT_HEADER) << c.extension;
    // The next header is reported as the start of its block, not as the place of the signature:
    // for a signature at offset 8 the second copy lies at 4104, yet 4096 is expected. The first
    // file's length must stop at the same point.
    EXPECT_EQ(o.next_header, 4096u) << c.extension;
    EXPECT_EQ(o.length, 4096u) << c.extension;
  }
}

TEST(SignatureMembers, HeaderFieldsRefuseDamagedBlocks) {
  struct damage_case {
    const char *what;
    const format_descriptor_t *format;
    bytes block;
  };
  // The cwk versions 0 and 7 lie just outside 1 and 6, which the signature cases accept. The csh
  // block differs from its accepted one only in the big-endian count, 3 there and 0 here. In the
  // last two rows the filler is printable, so the two binary bytes after the text must cause the
  // refusal.
  const damage_case cases[] = {
      {"cwk version 0", &format_cwk, block_with(0, raw("\x00\x07\xE1\x00""BOBO", 8))},
      {"cwk version 7", &format_cwk, block_with(0, raw("\x07\x07\xE1\x00""BOBO", 8))},
      {"csh without shapes", &format_csh, block_with(0, raw("cush\x00\x00\x00\x02\x00\x00\x00\x00", 12))},
      {"assembly header followed by binary", &format_asm, block_with(0, raw("#UGC:2 ASSEMBLY \x01\x02", 18))},
      {"drawing header followed by binary", &format_drw, block_with(0, raw("#UGC:2 DRAWING\x00\x9F", 16))},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(*c.format, c.block).end, END_REFUSED) << c.what;
}

TEST(SignatureMembers, RandomBytesAfterTheSignatureAreRefused) {
  struct random_case {
    const format_descriptor_t *format;
    unsigned offset;
    bytes signature;
  };
  // Offset 1080 is 1024 + 56: the same two bytes that format_ext2_sb has at 56, in a superblock
  // that starts 1024 bytes into the file system.
  const random_case cases[] = {
      {&format_dbf, 0, {0x03}},
      {&format_dta, 0, {0x71, 0x02, 0x01}},
      {&format_dta, 0, {0x72, 0x02, 0x01}},
      {&format_ext2_sb, 56, {0x53, 0xEF}},
      {&format_ext2_sb, 4, {0x0C, 0x00, 0x01, 0x02, 0x2E, 0x00, 0x00, 0x00}},
      {&format_ext2_fs, 1080, {0x53, 0xEF}},
      {&format_fat, 0, bytes_of(".          ")},
      {&format_fds, 0, {'F', 'D', 'S', 0x1A}},
      {&format_fcs, 0, bytes_of("FCS3.0")},
      {&format_3dm, 0, bytes_of("3D Geometry File Format ")},
  };
  // The fixed seed makes a failure repeatable. All cases draw from this one generator, so adding
  // or moving a row changes the blocks that later rows get.
  std::mt19937 rng(20261215);
  for (const auto &c : cases) {
    unsigned accepted = 0;
    for (int n = 0; n < 500; n++) {
      // 2048 bytes leave room for the signature at 1080 and random data after it.
      bytes block(2048);
      for (auto &b : block)
        b = (uint8_t)rng();
      // The signature goes in after the random fill, which would otherwise overwrite it.
      std::copy(c.signature.begin(), c.signature.end(), block.begin() + c.offset);
      // Counts each block that ends in any way other than a refusal. The search for further
      // headers is off, so only the check of this one header is tried.
      accepted += run_handler(*c.format, block, {.fill_length = 0, .search_headers = false}).end != END_REFUSED;
    }
    // Checked once for each row, so a failure tells how many of the 500 blocks got through.
    EXPECT_EQ(accepted, 0u) << c.format->extension << " at " << c.offset;
  }
}

} // namespace
