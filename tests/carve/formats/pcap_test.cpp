// Packet-capture handler: the record walk to the exact end of a capture written by tcpdump and of
// built captures (a record header across a block boundary, random bytes after the last record, a
// capture cut short), and the refusal of damaged file headers.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// File header: magic, version 2.4, zone, accuracy, snapshot length, link type (Ethernet).
bytes file_header(uint32_t snaplen = 65535, uint32_t linktype = 1) {
  return bytes{0xD4, 0xC3, 0xB2, 0xA1} + le16(2) + le16(4) + le32(0) + le32(0) + le32(snaplen) + le32(linktype);
}
constexpr uint32_t first_second = 1765800000;
bytes record(uint32_t second, uint32_t captured, uint32_t original) {
  return le32(second) + le32(250000) + le32(captured) + le32(original) + bytes(captured, 0x42);
}
// A capture whose records have the given captured lengths, one second apart.
bytes capture(const std::vector<uint32_t> &lengths) {
  bytes c = file_header();
  uint32_t t = first_second;
  for (uint32_t n : lengths)
    c = c + record(t++, n, n + 10);
  return c;
}

TEST(PcapWalk, ExactLength) {
  struct walk_case {
    const char *what;
    bytes file;
  };
  const walk_case cases[] = {
      {"tcpdump capture", load_sample("records/udp.pcap")},
      // 24 + 16 + 454 = 494, the second record takes 17 bytes: the third record's header starts
      // at 511 and crosses the 512 boundary.
      {"record header across a block boundary", capture({454, 1, 700, 60})},
      {"records larger than a block", capture({1500, 5000, 1500, 9000})},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_pcap, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "pcap") << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " bs " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what;
      }
}

TEST(PcapWalk, CutShortAndDamagedRecords) {
  const bytes c = capture({100, 200, 300, 400});
  // Records at 24, 140, 356, 672; the file ends at 1088.
  struct damage_case {
    const char *what;
    bytes file;
    uint64_t length;
  };
  const damage_case cases[] = {
      {"cut inside the last record's data", truncated(c, 900), 1088},
      {"cut inside the last record's header", truncated(c, 680), 672},
      {"third record longer than it was on the wire", patched(c, 356 + 8, le32(500)), 356},
      {"third record dated before the first", patched(c, 356, le32(first_second - 5)), 356},
      {"third record with a microsecond count of a full second", patched(c, 356 + 4, le32(1000000)), 356},
  };
  for (const auto &d : cases) {
    const handler_outcome o = run_handler(format_pcap, d.file);
    EXPECT_EQ(o.length, d.length) << d.what;
    EXPECT_EQ(o.end, END_STOP) << d.what;
  }
}

TEST(PcapHeader, MtimeAndEmptyCapture) {
  const handler_outcome o = run_handler(format_pcap, capture({60}));
  EXPECT_EQ(o.mtime, first_second);
  const handler_outcome empty = run_handler(format_pcap, file_header());
  EXPECT_EQ(empty.length, 24u);
  EXPECT_EQ(empty.end, END_STOP);
}

TEST(PcapHeader, DamagedHeadersAreRefused) {
  const bytes c = capture({100, 200});
  struct refusal_case {
    const char *what;
    bytes file;
  };
  const refusal_case cases[] = {
      {"minor version 9", patched(c, 6, le16(9))},
      {"link type 4000", patched(c, 20, le32(4000))},
      {"link type with bits above the check-sequence flags", patched(c, 20, le32(0x00010001))},
      {"first record captured more than the snapshot length", file_header(64) + record(first_second, 100, 100)},
      {"first record of length zero on the wire", patched(c, 24 + 12, le32(0))},
      {"random record header", file_header() + bytes{0x9C, 0x11, 0xE7, 0x03, 0x71, 0xA4, 0x52, 0xF8, 0x0D, 0x33, 0xC9,
                                                     0x6B, 0xBE, 0x28, 0x47, 0x90}},
  };
  for (const auto &r : cases)
    EXPECT_EQ(run_handler(format_pcap, r.file).end, END_REFUSED) << r.what;
}

} // namespace
