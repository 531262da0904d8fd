// Members recognised by their header alone, whose candidates run to the next header: PICT
// pictures (frame and version checks), IncrediMail, 3D Studio Max and VectorWorks files.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// Feeds header-only formats to run_handler and checks which extension is given and how the run
// ends. The sample picture has to be accepted and then last until the data run out, since nothing
// in it marks an end. Copies of it with a few header bytes patched, all past offset 512, have to
// come back with an empty extension. The second test does the same for three built files, choosing
// the handler through a pointer in the table.
TEST(PctSample, ImageMagickPictureAndDamagedFrames) {
  const bytes pict = load_sample("images/gradient.pct");
  const handler_outcome o = run_handler(format_pct, pict, {.blocksize = 512, .fill_length = 0});
  EXPECT_EQ(o.extension, "pct");
  EXPECT_EQ(o.end, END_OUT_OF_DATA);
  struct header_case {
    const char *what;
    bytes file;
  };
  const header_case refused[] = {
      {"empty frame", patched(pict, 518, {0x00, 0x00})},
      {"header version 1", patched(pict, 528, {0x00, 0x01})},
      {"version -2 with a reserved word set", patched(patched(pict, 528, {0xFF, 0xFE}), 530, {0x00, 0x01})},
  };
  for (const auto &c : refused)
    EXPECT_EQ(run_handler(format_pct, c.file).extension, "") << c.what;
}

TEST(SignatureOnlyMembers, RunToTheNextHeader) {
  struct member_case {
    const format_descriptor_t *format;
    bytes file;
    const char *extension;
  };
  const member_case cases[] = {
      {&format_imb, bytes{0x01, 0, 0, 0} + bytes_of("Incredimail Data File") + bytes(900, 0x20), "imb"},
      {&format_max, bytes_of("ViGFk") + bytes(900, 0x44), "max"},
      {&format_mcd, bytes(14, 0) + bytes_of("VectorWorks") + bytes(900, 0x55), "mcd"},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(*c.format, c.file, {.blocksize = 512, .fill_length = 0});
    EXPECT_EQ(o.extension, c.extension);
    EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.extension;
    // The built files hold 925, 905 and 925 bytes, so each fills one 512-byte block and part of a
    // second. With no end found, the length counts whole blocks: 2 x 512 = 1024.
    EXPECT_EQ(o.length, 1024u) << c.extension;
  }
}

} // namespace
