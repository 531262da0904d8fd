// Members whose end is found by reading their text or structure to its close: BitTorrent metainfo
// (bencoding), STL text models, Opera preferences, UTF-16 phone messages.
#include <gtest/gtest.h>

#include <string>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

std::string bstr(const std::string &s) { return std::to_string(s.size()) + ":" + s; }

// A metainfo file whose pieces string holds n bytes (0..255 repeating, so it contains "e", digits
// and colons that only the length prefix keeps from being read as structure).
bytes torrent_file(size_t pieces) {
  std::string pieces_bytes;
  for (size_t i = 0; i < pieces; i++)
    pieces_bytes.push_back((char)(i & 0xFF));
  return bytes_of("d8:announce" + bstr("http://tracker.example.org:6969/announce") + "13:creation datei1700000000e" +
                  "4:infod6:lengthi12e4:name" + bstr("photo.jpg") + "12:piece lengthi262144e6:pieces" +
                  bstr(pieces_bytes) + "5:filesld6:lengthi12e4:pathl5:a.txteeee" + "e");
}

bytes utf16(const std::string &s) {
  bytes b;
  for (char c : s) {
    b.push_back((uint8_t)c);
    b.push_back(0);
  }
  return b;
}

bytes vmessage() {
  return utf16("BEGIN:VMSG\nVERSION:1.1\nX-IRMC-STATUS:READ\nBEGIN:VCARD\nVERSION:2.1\nTEL:+8613800000000\n"
               "END:VCARD\nBEGIN:VBODY\nDate:15.12.2026 10:00:00\nMeet at six.\nEND:VBODY\nEND:VMSG\n");
}

std::string stl_text(int facets) {
  std::string s = "solid cube\n";
  for (int i = 0; i < facets; i++)
    s += "  facet normal 0 0 1\n    outer loop\n      vertex 0 0 0\n      vertex 1 0 0\n      vertex 1 1 0\n"
         "    endloop\n  endfacet\n";
  return s + "endsolid cube\n";
}

TEST(TorrentMember, EndsAfterTheOuterDictionaryWhereverTheBlocksCut) {
  for (size_t pieces : {20u, 1000u, 5000u})
    for (unsigned bs : {512u, 4096u}) {
      const bytes t = torrent_file(pieces);
      const handler_outcome o = run_handler(format_torrent, t, {.blocksize = bs, .fill = FILL_RANDOM});
      EXPECT_EQ(o.extension, "torrent");
      EXPECT_EQ(o.end, END_STOP) << pieces << " " << bs << " " << harness_end_name(o.end);
      EXPECT_EQ(o.length, t.size()) << pieces << " " << bs;
    }
}

TEST(TorrentMember, BrokenStructureAndBadAnnounceAreRefused) {
  const bytes t = torrent_file(100);
  // An integer with a letter in it.
  bytes broken = t;
  const std::string text(t.begin(), t.end());
  broken[text.find("i1700000000e") + 3] = 'x';
  EXPECT_EQ(run_handler(format_torrent, broken).end, END_ERROR);
  // Unclosed: the data run out while the walk still waits.
  EXPECT_EQ(run_handler(format_torrent, truncated(t, t.size() - 2)).end, END_ERROR);
  // The announce value must be a string that starts like a URL.
  EXPECT_EQ(run_handler(format_torrent, bytes_of("d8:announcei5ee")).extension, "");
  EXPECT_EQ(run_handler(format_torrent, bytes_of("d8:announce4:\x01\x02\x03\x04" "e")).extension, "");
}

TEST(TextMembers, EndAfterTheirLastText) {
  const bytes stl = bytes_of(stl_text(40));
  const bytes prefs = bytes{0xEF, 0xBB, 0xBF} + bytes_of("Opera Preferences version 2.1\r\n; Do not edit\r\n\r\n"
                                                         "[User Prefs]\r\nLanguage Files Directory=\r\n");
  const bytes msg = vmessage();
  struct {
    const format_descriptor_t *format;
    bytes file;
    const char *extension;
  } cases[] = {{&format_stl, stl, "stl"}, {&format_win, prefs, "win"}, {&format_vmg, msg, "vmg"}};
  for (const auto &c : cases)
    for (unsigned bs : {512u, 1024u}) {
      // Zero bytes after the text, as in a file system's slack.
      const handler_outcome o = run_handler(*c.format, c.file, {.blocksize = bs});
      EXPECT_EQ(o.extension, c.extension);
      EXPECT_EQ(o.end, END_STOP) << c.extension << " " << harness_end_name(o.end);
      EXPECT_EQ(o.length, c.file.size()) << c.extension << " " << bs;
    }
}

TEST(TextMembers, HeadersThatAreNotTheirFormatAreRefused) {
  // A binary STL whose 80-byte header begins with "solid ": no keyword follows the name line.
  bytes binary_stl = bytes_of("solid exported by a modeller") + bytes(52, 0) + bytes{12, 0, 0, 0} + bytes(600, 0x3F);
  EXPECT_EQ(run_handler(format_stl, binary_stl).extension, "");
  EXPECT_EQ(run_handler(format_win, bytes{0xEF, 0xBB, 0xBF} + bytes_of("Opera Preferences version 2.x\n")).extension,
            "");
  EXPECT_EQ(run_handler(format_vmg, utf16("BEGIN:VMSG\nVERSION:1.0\n")).extension, "");
}

TEST(TextMembers, MessageEndStraddlingTwoBlocks) {
  // 23 characters of header, 229 of text and a line feed: "END:VMSG" starts at byte 506 and
  // crosses into the second block.
  const bytes msg = utf16("BEGIN:VMSG\nVERSION:1.1\n" + std::string(229, 'x') + "\nEND:VMSG\n");
  ASSERT_EQ(msg[506], 'E');
  const handler_outcome o = run_handler(format_vmg, msg, {.fill = FILL_RANDOM});
  EXPECT_EQ(o.end, END_STOP);
  EXPECT_EQ(o.length, msg.size());
}

} // namespace
