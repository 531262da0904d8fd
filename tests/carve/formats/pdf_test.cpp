// PDF candidates: the length a linearized file states, the last "%%EOF" line of the others (after
// any incremental update), and the header's refusals.
#include <gtest/gtest.h>

#include <string>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// Builds PDF-like byte strings or loads samples, runs them through format_pdf and compares the
// extension, length and end reason that come back. Most tests hand one byte string to run_handler;
// the last lays three samples in an image for carve_image_bytes, so start offsets are checked as
// well. The two block sizes place the same file differently against block edges, and neither may
// change the result. The hand-built cases use 512-byte blocks or the harness defaults, and their
// offsets are chosen around multiples of 512.
const unsigned block_sizes[] = {512u, 4096u};

// A PDF-like file whose "%%EOF" line ends at line_end (its line end eol included), followed by
// after. The lines before it are comments.
bytes pdf_ending_at(size_t line_end, const std::string &eol, const bytes &after = {}) {
  std::string s = "%PDF-1.4\n";
  // Offset of the first percent sign of the marker, counted back from the wanted end. For line_end
  // 700 and a line feed it is 700 - 5 - 1 = 694. line_end must be at least 15 plus the size of
  // eol, or the unsigned subtraction in the append below wraps around.
  const size_t eof_at = line_end - 5 - eol.size();
  // Each filler line is 40 bytes. The strict comparison leaves at least one byte before eof_at for
  // the line feed that puts the marker on its own line. For eof_at 694 the text grows from 9 to
  // 689 bytes, then 4 percent signs and the line feed fill the gap.
  while (s.size() + 40 < eof_at)
    s += "% a comment line that fills the body ..\n";
  s.append(eof_at - s.size() - 1, '%');
  s += "\n%%EOF" + eol;
  return bytes_of(s) + after;
}

TEST(PdfSamples, LengthAndEndAtBothBlockSizes) {
  struct sample_case {
    const char *file;
    const char *what;
    uint64_t length;
  };
  const sample_case cases[] = {
      {"pdf/note_gs.pdf", "ghostscript, one %%EOF", 7771},
      {"pdf/note_office.pdf", "LibreOffice export", 12320},
      {"pdf/note_linear.pdf", "linearized by qpdf: /L gives the length", 12729},
      {"pdf/note_updated.pdf", "incremental update after the first %%EOF", 7965},
  };
  for (const auto &c : cases) {
    const bytes pdf = load_sample(c.file);
    // The lengths in the table are the sizes of the sample files. If a sample is replaced, this
    // stops the test before the handler's results are compared with outdated numbers.
    ASSERT_EQ(pdf.size(), c.length) << c.file;
    for (unsigned bs : block_sizes) {
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_pdf, pdf, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "pdf") << c.what;
        EXPECT_EQ(o.length, c.length) << c.what << " bs " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " bs " << bs << ": " << harness_end_name(o.end);
      }
    }
  }
}

TEST(PdfSamples, TruncatedFilesRunOnWithoutAnEnd) {
  // Cut before the last "%%EOF": the candidate takes whole blocks until the data run out.
  struct truncated_case {
    const char *file;
    size_t keep;
  };
  const truncated_case cases[] = {
      {"pdf/note_gs.pdf", 5000},
      {"pdf/note_office.pdf", 12000},
      // The first "%%EOF" is there, but the update that follows it is cut before its own.
      {"pdf/note_updated.pdf", 7900},
  };
  for (const auto &c : cases) {
    const bytes pdf = truncated(load_sample(c.file), c.keep);
    for (unsigned bs : block_sizes) {
      const handler_outcome o = run_handler(format_pdf, pdf, {.blocksize = bs, .fill_length = 8192});
      EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.file << " bs " << bs << ": " << harness_end_name(o.end);
      // Without an end the length is simply all that was taken, fill included, so it can exceed
      // the bytes kept from the sample but not fall below them.
      EXPECT_EQ(o.length, o.size) << c.file;
      EXPECT_GE(o.length, c.keep) << c.file;
    }
  }
  // A linearized file cut short still claims its stated length.
  const bytes cut = truncated(load_sample("pdf/note_linear.pdf"), 6000);
  const handler_outcome o = run_handler(format_pdf, cut, {.blocksize = 512});
  EXPECT_EQ(o.length, 12729u);
  EXPECT_EQ(o.end, END_STOP);
}

TEST(PdfHeader, LinearizationDictionary) {
  struct lin_case {
    const char *what;
    std::string head;
    uint64_t length; // 0: no stated length, the "%%EOF" line ends the file
  };
  const std::string pad(600, ' ');
  // The stated length counts only inside the dictionary and near the start of the file. In the
  // last case the header, the comment line and its 600 blanks take 611 bytes, so the dictionary
  // lies wholly in the second 512-byte block and the marker line decides the length instead.
  const lin_case cases[] = {
      {"stated length", "%PDF-1.4\n1 0 obj\n<< /Linearized 1 /L 123456 /H [ 1 2 ] /O 3 >>\nendobj\n", 123456},
      {"blanks before the number", "%PDF-1.4\n1 0 obj\n<</Linearized 1/L\r\n\t 123456/H [ 1 2 ]>>\n", 123456},
      {"/L after the dictionary's end", "%PDF-1.4\n1 0 obj\n<< /Linearized 1 /O 3 >> /L 123456\n", 0},
      {"dictionary after 512 bytes", "%PDF-1.4\n%" + pad + "\n1 0 obj\n<< /Linearized 1 /L 123456 >>\n", 0},
  };
  for (const auto &c : cases) {
    const bytes pdf = bytes_of(c.head + "trailer\n<< >>\n%%EOF\n");
    // The built files are far shorter than the 123456 bytes they state, so the fill is made long
    // enough for that offset to lie within the data.
    const handler_outcome o = run_handler(format_pdf, pdf, {.blocksize = 512, .fill_length = 200000});
    EXPECT_EQ(o.extension, "pdf") << c.what;
    EXPECT_EQ(o.end, END_STOP) << c.what;
    EXPECT_EQ(o.length, c.length != 0 ? c.length : pdf.size()) << c.what;
  }
}

TEST(PdfHeader, VersionByteAndIllustrator) {
  struct head_case {
    const char *what;
    bytes file;
    const char *extension; // "" = refused
  };
  // The byte at offset 6, right after the first version digit, decides acceptance: a line feed or
  // a zero there refuses the file. The Illustrator key changes only the extension, and it still
  // does so about 30000 bytes in.
  const head_case cases[] = {
      {"printable version digit", bytes_of("%PDF-1.7\n%%EOF\n"), "pdf"},
      {"control byte after %PDF-1", bytes_of("%PDF-1\n7\n%%EOF\n"), ""},
      {"zero after %PDF-1", bytes_of("%PDF-1") + bytes{0, '\n'}, ""},
      {"Illustrator dictionary", bytes_of("%PDF-1.5\n1 0 obj\n<</Illustrator 24.0>>\n%%EOF\n"), "ai"},
      {"Illustrator dictionary deep in the window",
       bytes_of("%PDF-1.5\n") + bytes(30000, 'x') + bytes_of("<</Illustrator 24.0>>\n%%EOF\n"), "ai"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_pdf, c.file).extension, c.extension) << c.what;
}

TEST(PdfEnd, LastEofLineAndWhatFollowsIt) {
  struct end_case {
    const char *what;
    bytes file;
    uint64_t length;
    int fill;
  };
  const bytes update = bytes_of("\n12 0 obj\n<< /Title (x) >>\nendobj\nxref\n12 1\n0000000000 00000 n \n");
  const bytes first = pdf_ending_at(700, "\n");
  // What follows a marker line decides whether it is the last. An object header, xref, trailer or
  // plain comment continues the file to the next marker, while a new PDF header, zeros, random
  // bytes or a number pair without obj do not. Blank lines count only when an update follows: 100
  // of them after 1000 give 1000 alone, but 1114 with a 14-byte trailer and marker. At 1018 the
  // block edge at 1024 splits the object header after "12 0 o".
  const end_case cases[] = {
      {"line feed", pdf_ending_at(700, "\n"), 700, FILL_ZEROS},
      {"carriage return and line feed", pdf_ending_at(700, "\r\n"), 700, FILL_ZEROS},
      {"carriage return", pdf_ending_at(700, "\r"), 700, FILL_ZEROS},
      {"no line end", pdf_ending_at(700, ""), 700, FILL_ZEROS},
      {"blanks before the line end", pdf_ending_at(700, "  \n"), 700, FILL_ZEROS},
      {"random bytes after", pdf_ending_at(700, "\n"), 700, FILL_RANDOM},
      {"another PDF right after", pdf_ending_at(700, "\n", bytes_of("%PDF-1.4\n1 0 obj\n")), 700, FILL_ZEROS},
      {"number that is no object", pdf_ending_at(700, "\n", bytes_of("12 0 xyz\n")), 700, FILL_ZEROS},
      {"line ends at the block end", pdf_ending_at(1024, "\n"), 1024, FILL_ZEROS},
      {"line ends at the block end, random after", pdf_ending_at(1024, "\n"), 1024, FILL_RANDOM},
      {"%%EOF across the block boundary", pdf_ending_at(1027, "\n"), 1027, FILL_ZEROS},
      {"CR LF across the block boundary", pdf_ending_at(1025, "\r\n"), 1025, FILL_ZEROS},
      {"blank lines past the block end", pdf_ending_at(1000, "\n", bytes(100, '\n')), 1000, FILL_ZEROS},
      {"update: object", first + update + bytes_of("%%EOF\n"), first.size() + update.size() + 6, FILL_ZEROS},
      {"update: cross-reference section", first + bytes_of("xref\n0 1\n%%EOF\n"), first.size() + 15, FILL_ZEROS},
      {"update: comment", first + bytes_of("% more\n%%EOF\r\n"), first.size() + 14, FILL_ZEROS},
      {"update: object header cut by the block end",
       pdf_ending_at(1018, "\n", bytes_of("12 0 obj\n%%EOF\n")), 1018 + 15, FILL_ZEROS},
      {"update after blank lines past the block end",
       pdf_ending_at(1000, "\n", bytes(100, '\n') + bytes_of("trailer\n%%EOF\n")), 1000 + 100 + 14, FILL_ZEROS},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_pdf, c.file, {.blocksize = 512, .fill = c.fill});
    EXPECT_EQ(o.length, c.length) << c.what;
    EXPECT_EQ(o.end, END_STOP) << c.what << ": " << harness_end_name(o.end);
  }
}

TEST(PdfEnd, NoEofLineRunsToTheNextHeader) {
  const bytes body = bytes_of("%PDF-1.4\n1 0 obj\n<< >>\nendobj\n") + bytes(3000, 'x');
  bytes two = body;
  // Padding to 4096, a multiple of 512, puts the second header at the start of a block. The first
  // body has no marker line, so the candidate must stop there and not run on to the marker of the
  // second file.
  two.resize(4096, ' ');
  two = two + pdf_ending_at(900, "\n");
  const handler_outcome o = run_handler(format_pdf, two, {.blocksize = 512});
  EXPECT_EQ(o.end, END_NEXT_HEADER) << harness_end_name(o.end);
  EXPECT_EQ(o.length, 4096u);
}

TEST(PdfPass, PdfsBackToBackInAnImage) {
  const bytes a = load_sample("pdf/note_gs.pdf");
  const bytes b = load_sample("pdf/note_updated.pdf");
  const bytes c = load_sample("pdf/note_office.pdf");
  bytes image(256 * 1024, 0);
  // These offsets, 8192, 24576 and 32768, are multiples of 4096, so each file starts on a block
  // edge at both sizes. Each gap must hold the sample before it: the second ends at 24576 + 7965 =
  // 32541, just 227 bytes before the third.
  const size_t at_a = 8192, at_b = 8192 + 16384, at_c = 8192 + 16384 + 8192;
  std::copy(a.begin(), a.end(), image.begin() + at_a);
  std::copy(b.begin(), b.end(), image.begin() + at_b);
  std::copy(c.begin(), c.end(), image.begin() + at_c);
  for (unsigned bs : block_sizes) {
    // The text formats take part too, so a count of exactly three also shows that no piece of a
    // PDF was reported as a separate text file.
    const auto found = carve_image_bytes(image, bs, {&format_pdf, &format_txth, &format_txt});
    ASSERT_EQ(found.size(), 3u) << bs;
    EXPECT_EQ(found[0].start, at_a);
    EXPECT_EQ(found[0].length, a.size());
    EXPECT_EQ(found[1].start, at_b);
    EXPECT_EQ(found[1].length, b.size());
    EXPECT_EQ(found[2].start, at_c);
    EXPECT_EQ(found[2].length, c.size());
    EXPECT_EQ(found[2].extension, "pdf");
  }
}

} // namespace
