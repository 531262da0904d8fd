// The block walks of Blender scenes (to the "ENDB" block), binvox models (run-length pairs up to
// the voxel count) and Photoshop brushes ("8BIM" sections).
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// A file block of a 64-bit little-endian scene: code, size, 8-byte address, structure index, count.
bytes blend_block(const char *code, uint32_t size) {
  // A code shorter than four letters is padded with zero bytes, so "SC" becomes 'S', 'C', 0, 0.
  // The loop stops at the terminating zero and so does not read beyond a short literal.
  bytes code4(4, 0);
  for (int i = 0; i < 4 && code[i] != 0; i++)
    code4[i] = (uint8_t)code[i];
  // The head is 4 + 4 + 8 + 4 + 4 = 24 bytes, so a block takes 24 + size bytes: "TEST" with 3000
  // bytes of data takes 3024.
  return code4 + le32(size) + bytes(8, 0x10) + le32(1) + le32(1) + bytes(size, 0x61);
}

bytes blend_file() {
  // The 12-byte header and the seven blocks make 6033 bytes. The odd size 77 of "OB" puts the
  // "DNA1" head at 5385, so the walk cannot rely on aligned heads.
  return bytes_of("BLENDER-v279") + blend_block("REND", 72) + blend_block("TEST", 3000) + blend_block("GLOB", 1104) +
         blend_block("SC", 1000) + blend_block("OB", 77) + blend_block("DNA1", 600) + blend_block("ENDB", 0);
}

TEST(BlendWalk, EndsAfterTheEndBlock) {
  const bytes blend = blend_file();
  // At 8 bytes a block every block head spans several blocks.
  for (unsigned bs : {8u, 512u, 4096u})
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_blend, blend, {.blocksize = bs, .fill = fill});
      EXPECT_EQ(o.extension, "blend");
      EXPECT_EQ(o.length, blend.size()) << bs << " fill " << fill;
      EXPECT_EQ(o.end, END_STOP) << bs;
    }
}

TEST(BlendWalk, BigEndian32BitScene) {
  // With 4-byte addresses the head is 20 bytes. Codes are not padded here, so they must be four
  // letters long.
  auto block = [](const char *code, uint32_t size) {
    return bytes_of(code) + be32(size) + bytes(4, 0x10) + be32(0) + be32(1) + bytes(size, 0x61);
  };
  const bytes blend = bytes_of("BLENDER_V249") + block("GLOB", 100) + block("DNA1", 200) + block("ENDB", 0);
  EXPECT_EQ(run_handler(format_blend, blend, {.fill = FILL_RANDOM}).length, 12u + 120 + 220 + 20);
}

TEST(BlendWalk, DamagedBlockCodeBreaksTheWalk) {
  const bytes blend = blend_file();
  // The "TEST" code starts after the 12-byte header and the whole "REND" block, at 108. Patching
  // its first byte puts a control byte into the code.
  const size_t test_block = 12 + 24 + 72;
  EXPECT_EQ(run_handler(format_blend, patched(blend, test_block, {0x01})).end, END_ERROR);
  // Offset 4000 lies in the data of "GLOB" (3132 to 4260), so the data stops before the "ENDB"
  // block is reached.
  EXPECT_EQ(run_handler(format_blend, truncated(blend, 4000), {.fill_length = 0}).end, END_OUT_OF_DATA);
}

TEST(BlendHeader, HeaderForms) {
  struct header_case {
    const char *header;
    bool accepted;
  };
  const header_case cases[] = {
      {"BLENDER-v279", true},   {"BLENDER_V249", true},     {"BLENDER17-01v0500", true},
      {"BLENDER*v279", false},  {"BLENDER-x279", false},    {"BLENDER-v2a9", false},
      {"BLENDER17-01x0500", false}, {"BLENDER17_01v0500", false},
  };
  for (const header_case &c : cases) {
    // An "ENDB" block directly after the header gives the smallest scene. It starts at 12 or, for
    // the longer header form, at 17. The check looks at refusal alone, not at how the walk ends.
    const handler_outcome o = run_handler(format_blend, bytes_of(c.header) + blend_block("ENDB", 0));
    EXPECT_EQ(o.end != END_REFUSED, c.accepted) << c.header;
  }
}

// A model of 4 x 4 x 4 voxels: header lines, then pairs adding up to 64 voxels.
bytes binvox_file(bool with_optional_lines = true) {
  // The pairs start at 58 with the optional lines and at 25 without them, so the short form
  // supplies the odd offsets.
  const std::string head = with_optional_lines ? "#binvox 1\ndim 4 4 4\ntranslate -0.5 -0.5 -0.5\nscale 1\ndata\n"
                                               : "#binvox 1\ndim 4 4 4\ndata\n";
  // Pairs are value, then count: 20 + 4 + 30 + 10 = 64 voxels.
  return bytes_of(head) + bytes{0, 20, 1, 4, 0, 30, 1, 10};
}

TEST(BinvoxWalk, EndsWithThePairThatCompletesTheVoxels) {
  for (bool lines : {true, false}) {
    const bytes model = binvox_file(lines);
    // At 2 bytes a block, pairs at odd offsets straddle a block boundary.
    for (unsigned bs : {2u, 512u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_binvox, model, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "binvox");
        EXPECT_EQ(o.length, model.size()) << bs;
        EXPECT_EQ(o.end, END_STOP);
      }
  }
}

TEST(BinvoxWalk, BadPairsAndHeaders) {
  const bytes model = binvox_file();
  // Four pairs of two bytes close the file, so this is the offset of the first value. The last
  // count is at data + 7, where 11 instead of 10 gives 65 voxels.
  const size_t data = model.size() - 8;
  EXPECT_EQ(run_handler(format_binvox, patched(model, data, {2})).end, END_ERROR) << "value 2";
  EXPECT_EQ(run_handler(format_binvox, patched(model, data + 1, {0})).end, END_ERROR) << "count 0";
  EXPECT_EQ(run_handler(format_binvox, patched(model, data + 7, {11})).end, END_ERROR) << "beyond 64 voxels";
  // A larger model (40 x 40 x 40 voxels in 256 pairs) cut at a block boundary.
  bytes large = bytes_of("#binvox 1\ndim 40 40 40\ndata\n");
  // 256 pairs of 250 make 64000 voxels, which is 40 x 40 x 40. The file is 28 + 512 = 540 bytes,
  // and cut at 512 it keeps 242 pairs, or 60500 voxels.
  for (int i = 0; i < 256; i++)
    large = large + bytes{(uint8_t)(i % 2), 250};
  EXPECT_EQ(run_handler(format_binvox, large, {.fill = FILL_RANDOM}).length, large.size());
  EXPECT_EQ(run_handler(format_binvox, truncated(large, 512), {.fill_length = 0}).end, END_OUT_OF_DATA);
  for (const char *head : {"#binvox 1\ndim 0 4 4\ndata\n", "#binvox 1\ndim 4 4\ndata\n",
                           "#binvox 1\ndim 4 4 4\ncolour 1\ndata\n", "#binvox 1\ndim 99999 4 4\ndata\n"})
    EXPECT_EQ(run_handler(format_binvox, bytes_of(head) + bytes{0, 64}).end, END_REFUSED) << head;
}

// A version 6.2 brush file: sections "samp" (odd length, padded to four bytes) and "desc".
bytes brush_file() {
  // The size field of "samp" says 101 without the three padding bytes, so a walk has to round up
  // to find "8BIMdesc" at 120. The whole file is 4 + 116 + 52 + 20 = 192 bytes.
  return bytes{0, 6, 0, 2} + bytes_of("8BIMsamp") + be32(101) + bytes(101, 0x20) + bytes(3, 0) +
         bytes_of("8BIMdesc") + be32(40) + bytes(40, 0x21) + bytes_of("8BIMphry") + be32(8) + bytes(8, 0x22);
}

TEST(AbrWalk, EndsAfterTheLastSection) {
  const bytes abr = brush_file();
  // At 16 bytes a block the file ends exactly on a block boundary (12 blocks), and the section
  // heads at 120 and 172 straddle one.
  for (unsigned bs : {16u, 512u})
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_abr, abr, {.blocksize = bs, .fill = fill});
      EXPECT_EQ(o.extension, "abr");
      EXPECT_EQ(o.length, abr.size()) << bs << " fill " << fill;
      EXPECT_EQ(o.end, END_STOP);
    }
}

TEST(AbrHeader, RefusesUnknownVersions) {
  for (uint8_t version : {6, 7, 10})
    EXPECT_EQ(run_handler(format_abr, patched(brush_file(), 1, {version})).extension, "abr") << (int)version;
  for (uint8_t version : {1, 2, 5, 8, 11})
    EXPECT_EQ(run_handler(format_abr, patched(brush_file(), 1, {version})).end, END_REFUSED) << (int)version;
  // Setting the high byte turns version 6 into 0x0106, which shows that both bytes of the version
  // count.
  EXPECT_EQ(run_handler(format_abr, patched(brush_file(), 0, {1})).end, END_REFUSED);
}

TEST(AbrWalk, TruncatedFileRunsOutOfData) {
  bytes abr = brush_file();
  // Offset 12 is the size field of "samp". The appended bytes let the file be longer than the cut
  // at 2048, which then falls inside the section that claims to run to 4016.
  write_be32(abr.data(), 12, 4000);
  abr = abr + bytes(4000, 0x20);
  EXPECT_EQ(run_handler(format_abr, truncated(abr, 2048), {.fill_length = 0}).end, END_OUT_OF_DATA);
}

} // namespace
