// DXF drawings in text form: the end pair (group code 0, "EOF") found block by block, with either
// line end, split by a block boundary, and text cut short by a zero byte.
#include <gtest/gtest.h>

#include <string>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// A drawing with `lines` LINE entities; eol is "\n" or "\r\n". The first group code is "  0" as
// AutoCAD writes it.
std::string dxf_text(int lines, const std::string &eol, bool end_pair = true) {
  std::string t;
  auto pair = [&](const std::string &code, const std::string &value) { t += code + eol + value + eol; };
  pair("  0", "SECTION");
  pair("  2", "ENTITIES");
  for (int i = 0; i < lines; i++) {
    pair("  0", "LINE");
    pair("  8", "0");
    pair(" 10", std::to_string(i) + ".0");
    pair(" 20", std::to_string(2 * i) + ".5");
    pair(" 11", std::to_string(i + 10) + ".0");
    pair(" 21", "0.0");
  }
  pair("  0", "ENDSEC");
  if (end_pair)
    pair("  0", "EOF");
  return t;
}

// Opens with the comment of the library writer, padded so that the text has exactly `size` bytes.
std::string sized(const std::string &eol, size_t size) {
  std::string t = dxf_text(40, eol);
  const std::string head = "999" + eol + "dxflib ";
  const size_t extra = size - t.size() - head.size() - eol.size();
  return head + std::string(extra, 'c') + eol + t;
}

TEST(DxfWalk, EndsAfterTheEofLine) {
  struct text_case {
    const char *what;
    std::string text;
  };
  const text_case cases[] = {
      {"LF", dxf_text(300, "\n")},
      {"CRLF", dxf_text(300, "\r\n")},
      {"small, LF", dxf_text(2, "\n")},
      // The block boundary falls inside "0\nEOF", right after "EOF", and between "\r" and "\n".
      {"boundary inside the pair", sized("\n", 4096 + 3)},
      {"boundary right after EOF", sized("\n", 4096 + 1)},
      {"boundary between EOF and CRLF", sized("\r\n", 4096 + 2)},
      {"boundary inside CRLF after EOF", sized("\r\n", 4096 + 1)},
      {"boundary just before the 0 of the pair", sized("\r\n", 4096 + 8)},
  };
  for (const auto &c : cases) {
    const bytes file = bytes_of(c.text);
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_dxf, file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "dxf") << c.what;
        EXPECT_EQ(o.length, file.size()) << c.what << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs;
      }
  }
}

TEST(DxfWalk, TextWithoutItsEndStopsAtTheFirstZeroByte) {
  const bytes cut = bytes_of(dxf_text(300, "\n", false));
  for (unsigned bs : {512u, 4096u}) {
    const handler_outcome o = run_handler(format_dxf, cut, {.blocksize = bs});
    EXPECT_EQ(o.length, cut.size()) << bs;
    EXPECT_EQ(o.end, END_STOP) << bs;
  }
  // "EOF" as a value of another group code does not end the drawing.
  const bytes layer = bytes_of("  0\nSECTION\n  8\nEOF\n  0\nENDSEC\n  0\nEOF\n");
  EXPECT_EQ(run_handler(format_dxf, layer).length, layer.size());
  const bytes code_10 = bytes_of("  0\nSECTION\n 10\nEOF\n  0\nEOF\n");
  EXPECT_EQ(run_handler(format_dxf, code_10).length, code_10.size());
}

TEST(DxfWalk, CommentSignatureOfTheLibraryWriter) {
  const bytes file = bytes_of("999\ndxflib 3.26\n" + dxf_text(5, "\n"));
  const handler_outcome o = run_handler(format_dxf, file);
  EXPECT_EQ(o.extension, "dxf");
  EXPECT_EQ(o.length, file.size());
}

} // namespace
