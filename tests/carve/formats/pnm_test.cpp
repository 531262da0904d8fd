// Portable any-map handler (exact length of the binary types from their header) and the PostScript
// handler (the end at the outer "%%EOF" line).
#include <gtest/gtest.h>

#include <string>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// Zero and random fill at two block sizes show that the length follows from the header fields and
// not from the bytes that happen to come after the map.
TEST(PnmSamples, BinaryMapsHaveTheirExactLength) {
  struct sample_case {
    const char *path;
    const char *extension;
  };
  const sample_case cases[] = {
      {"raster/gradient.ppm", "ppm"}, // 8-bit samples
      {"raster/gradient.pgm", "pgm"}, // 16-bit samples
      {"raster/checker.pbm", "pbm"},  // rows padded to whole bytes
  };
  for (const auto &c : cases) {
    const bytes map = load_sample(c.path);
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_pnm, map, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, c.extension) << c.path;
        EXPECT_EQ(o.length, map.size()) << c.path << " " << bs;
        EXPECT_EQ(o.end, END_STOP) << c.path;
      }
  }
}

// Plain maps write samples as decimal text of varying width, so the dimensions give no byte count.
// The type is still recognised, but the candidate runs on through the fill until the data ends.
TEST(PnmSamples, PlainMapKeepsNoExactLength) {
  const handler_outcome o = run_handler(format_pnm, load_sample("raster/ascii.ppm"), {.fill_length = 2048});
  EXPECT_EQ(o.extension, "ppm");
  EXPECT_EQ(o.end, END_OUT_OF_DATA);
}

TEST(PnmHeader, HeaderForms) {
  struct header_case {
    const char *what;
    std::string text;
    const char *extension; // "" refused
    uint64_t header;       // bytes before the raster; 0 for the plain types
  };
  // Each refused row breaks one thing in an otherwise well-formed P5 header. The row with the zero
  // byte gives std::string its length, 3 + 6 + 4 + 4 = 17, because the literal would otherwise end
  // at that byte.
  const header_case cases[] = {
      {"comments between the fields", "P5\n# one\n# two\n3 # w\n2\n255\n", "pgm", 27},
      {"CR LF line ends", "P6\n# c\r\n2 2\r\n65535\n", "ppm", 19},
      {"plain pixmap", "P3\n# c\n2 1\n255\n1 2 3 4 5 6\n", "ppm", 0},
      {"plain bitmap", "P1\n# c\n2 2\n1 0\n0 1\n", "pbm", 0},
      {"zero width", "P5\n# c\n0 2\n255\n", "", 0},
      {"largest value 0", "P5\n# c\n2 2\n0\n", "", 0},
      {"largest value 65536", "P5\n# c\n2 2\n65536\n", "", 0},
      {"eight-digit width", "P5\n# c\n12345678 2\n255\n", "", 0},
      {"letters for the height", "P5\n# c\n2 x\n255\n", "", 0},
      {"comment with a zero byte", std::string("P5\n# c\0c\n2 2\n255\n", 17), "", 0},
  };
  for (const auto &c : cases) {
    // More than either raster needs, so surplus sample bytes follow the map and must not be
    // counted.
    const bytes raster(64, 0x80);
    const handler_outcome o = run_handler(format_pnm, bytes_of(c.text) + raster, {.fill = FILL_RANDOM});
    EXPECT_EQ(o.extension, c.extension) << c.what;
    if (c.header != 0) {
      // Guards the table: a miscounted header size would make the length check below expect a
      // wrong number.
      ASSERT_EQ(c.header, c.text.size()) << c.what;
      // The P5 map is 3 by 2 with one byte per sample, since its largest value is 255: 6 bytes, 33
      // with the header. The P6 map is 2 by 2 with three channels and two bytes per sample, since
      // 65535 needs both: 24 bytes, 43 with the header.
      const uint64_t raster_bytes = c.text[1] == '5' ? 3 * 2 : 2 * 2 * 3 * 2;
      EXPECT_EQ(o.length, c.header + raster_bytes) << c.what;
    } else if (*c.extension != 0) {
      EXPECT_NE(o.end, END_STOP) << c.what;
    }
  }
}

// The "%%Trailer" line makes "%%EOF" start a line even when the body has no final newline, as in
// the SubFileDecode case.
std::string ps_document(const std::string &body) {
  return "%!PS-Adobe-3.0\n%%Creator: test\n%%Pages: 1\n%%EndComments\n" + body + "%%Trailer\n%%EOF\n";
}

TEST(PsEnd, OuterEofLine) {
  const std::string drawing(700, 'x');
  // The inner "%%EOF" starts a line too, so only the surrounding BeginDocument and EndDocument
  // lines tell it from the outer one.
  const std::string embedded = "%%BeginDocument: inner.eps\n%!PS-Adobe-3.0 EPSF-3.0\n" + drawing +
                               "\n%%EOF\n%%EndDocument\n";
  struct ps_case {
    const char *what;
    std::string text;
    const char *extension;
  };
  const ps_case cases[] = {
      {"plain", ps_document("newpath 0 0 moveto showpage\n"), "ps"},
      {"embedded document's end skipped", ps_document(embedded + "showpage\n"), "ps"},
      {"end not at a line start ignored", ps_document("currentfile 1(%%EOF)/SubFileDecode filter\n" + drawing), "ps"},
      {"CR LF", "%!PS-Adobe-3.0\r\n" + drawing + "\r\n%%EOF\r\n", "ps"},
      {"encapsulated", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n" + drawing + "\n%%EOF\n", "eps"},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u})
      for (unsigned shift : {0u, 1u, 300u}) {
        // The shift moves the end line across the block boundaries.
        std::string text = c.text;
        // Inserted after the first line so that the signature stays at offset 0. The comment adds
        // shift + 2 bytes, so even shift 0 lengthens the text by two.
        text.insert(text.find('\n') + 1, "%" + std::string(shift, ' ') + "\n");
        const bytes doc = bytes_of(text);
        const handler_outcome o = run_handler(format_ps, doc, {.blocksize = bs, .fill = FILL_RANDOM});
        EXPECT_EQ(o.extension, c.extension) << c.what;
        // The line end after "%%EOF" belongs to the document: one byte for LF, two for CR LF.
        EXPECT_EQ(o.length, doc.size()) << c.what << " " << bs << " shift " << shift;
        EXPECT_EQ(o.end, END_STOP) << c.what;
      }
}

TEST(PsEnd, VersionIsChecked) {
  // A letter for the minor digit, a comma for the point, and a control byte straight after a valid
  // number.
  for (const char *text : {"%!PS-Adobe-x.0\n", "%!PS-Adobe-3,0\n", "%!PS-Adobe-3.0\x01"})
    EXPECT_EQ(run_handler(format_ps, bytes_of(std::string(text) + "%%EOF\n")).end, END_REFUSED) << text;
}

} // namespace
