/*
 * Checks the JPEG handler from its header check through its data check to a whole carving pass.
 * Most tests build a picture in memory; accepts runs the header check on it, and follow hands the
 * resulting record to the data check block by block, as the record carries the state from one
 * block to the next. The table checks and the multi-picture index reader are also called directly.
 * The last tests use pictures made by cjpeg and are skipped without it; the final one carves a
 * disk image and compares the recovered bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "carve/carve_output.h"
#include "carve/carve_pass.h"
#include "carve/carve_session.h"
#include "carve/formats/exif_date.h"
#include "carve/formats/file_jpg.h"
#include "carve/formats/format_list.h"
#include "carve/formats/jpeg_builder.h"
#include "support/log_capture.h"
#include "carve/result_list.h"
#include "disk/disk_mem.h"
#include "support/fixtures.h"

namespace {

// A header check's view: 512 bytes before the block, the block and zeros up to the window.
struct window {
  bytes mem;
  unsigned size;
  // The memory grows to hold a file longer than the window, but size stays at sz, so the header
  // check is told only of the window.
  explicit window(const bytes &b, unsigned sz = 65536) : mem(512 + std::max<size_t>(sz, b.size()), 0), size(sz) {
    std::copy(b.begin(), b.end(), mem.begin() + 512);
  }
  // The 512 zero bytes ahead of this pointer keep a look back before the block inside the buffer.
  const uint8_t *p() const { return mem.data() + 512; }
};

format_stats_t stats_of(const format_descriptor_t *f) { return format_stats_t{0, 0, f}; }

// Lives at namespace scope because the records returned by follow keep a pointer to it.
format_stats_t jpg_stats = stats_of(&format_jpg);

// Runs the header check with no file being carved.
int accepts(const bytes &b, carve_record_t *out = nullptr, unsigned blocksize = 512) {
  window w(b);
  // A zeroed record has no format and no size, which stands for no file being carved.
  carve_record_t current{};
  carve_record_t rec{};
  // Set before the call because the header check's verdict can depend on it, as the frame type
  // cases show.
  rec.blocksize = blocksize;
  const int r = header_check_jpg(w.p(), w.size, 0, &current, &rec);
  if (out)
    *out = rec;
  return r;
}

// The result is -1 when the header check refused the file. Otherwise it is the last data check's
// answer, or DATA_CONTINUE when the limit was reached first.
struct carve_result {
  int result;
  carve_record_t rec;
};

// Follows the picture with its data checks, block by block as the carving pass does; bytes after the
// file are `after`.
carve_result follow(const bytes &file, unsigned bs, const bytes &after = {}, size_t limit = 64 << 20) {
  carve_result out{DATA_CONTINUE, {}};
  carve_record_t &r = out.rec;
  r.blocksize = bs;
  // This overwrites the whole record, so anything else the data check needs, such as stats, has to
  // be set afterwards.
  if (accepts(file, &r, bs) == 0) {
    out.result = -1;
    return out;
  }
  r.stats = &jpg_stats;
  bytes all = file + after;
  // Two blocks: the previous one in the first half and the current one in the second. A marker or
  // segment head split between blocks is therefore seen in one piece.
  bytes buf(2 * bs, 0);
  for (size_t off = 0; off < limit; off += bs) {
    // On the first round the first half becomes zeros, since nothing comes before the file. Once
    // the input is used up, the current block is zeros as well.
    std::memmove(buf.data(), buf.data() + bs, bs);
    std::fill(buf.begin() + bs, buf.end(), 0);
    if (off < all.size())
      std::copy(all.begin() + off, all.begin() + std::min(all.size(), off + bs), buf.begin() + bs);
    // The function is read from the record on each round because a check may replace itself; the
    // multi-picture case ends up with data_check_size.
    const int res = r.data_check != nullptr ? r.data_check(buf.data(), 2 * bs, &r) : DATA_CONTINUE;
    // Advanced only after the check, so during a call size is the file offset of the current
    // block, the second half of the buffer.
    r.size += bs;
    if (res != DATA_CONTINUE) {
      out.result = res;
      return out;
    }
  }
  return out;
}

TEST(JpgHeader, BaselineAccepted) {
  const bytes pic = baseline(entropy_fill(3000));
  carve_record_t rec{};
  ASSERT_EQ(accepts(pic, &rec), 1);
  EXPECT_STREQ(rec.extension, "jpg");
  EXPECT_EQ(rec.file_check, FILE_CHECK_JPG);
  EXPECT_EQ(rec.data_check, data_check_jpg);
  // The header alone does not give the length; the data check finds it later.
  EXPECT_EQ(rec.expected_size, 0u);
  EXPECT_EQ(rec.mtime, 0);
  // min_size: where the header walk stopped, at the SOS marker.
  const size_t sos_at = (soi() + app0_jfif() + dqt() + frame(0xC0, 480, 640) + dht()).size();
  EXPECT_EQ(rec.min_size, sos_at);
}

TEST(JpgHeader, FrameTypes) {
  struct frame_case {
    const char *what;
    bytes pic;
    unsigned blocksize;
    int accepted;
  };
  const bytes head = soi() + app0_jfif() + dqt();
  const bytes tail = dht() + sos() + entropy_fill(100) + eoi();
  // 700 bytes of payload make a 704-byte segment. After the 89 bytes of head, the frame starts at
  // offset 793, past a 512-byte block but within one of 4096.
  const bytes big_app = segment(0xE5, bytes(700, 0x41)); // pushes the frame past 512 bytes
  // The same lossless picture is accepted with blocks of 512 and refused with 4096, because only a
  // frame inside the first block counts against it. Table class 2 and destination 4 are each one
  // above what is allowed.
  const frame_case cases[] = {
      {"baseline", head + frame(0xC0, 10, 10) + tail, 512, 1},
      {"progressive", head + frame(0xC2, 10, 10) + tail, 512, 1},
      {"lossless in the first 512 bytes", head + frame(0xC3, 10, 10) + tail, 512, 0},
      {"arithmetic in the first 512 bytes", head + frame(0xC9, 10, 10) + tail, 512, 0},
      {"lossless after 512 bytes, block 512", head + big_app + frame(0xC3, 10, 10) + tail, 512, 1},
      {"lossless after 512 bytes, block 4096", head + big_app + frame(0xC3, 10, 10) + tail, 4096, 0},
      {"no SOS before a non-FF byte", head + frame(0xC0, 10, 10) + bytes{0x00, 0x11} + tail, 512, 0},
      {"bad Huffman table class", head + frame(0xC0, 10, 10) + dht(0x20) + sos() + eoi(), 512, 0},
      {"bad Huffman table destination", head + frame(0xC0, 10, 10) + dht(0x04) + sos() + eoi(), 512, 0},
      {"quantisation table first", soi() + dqt() + frame(0xC0, 10, 10) + tail, 512, 1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(accepts(c.pic, nullptr, c.blocksize), c.accepted) << c.what;
}

TEST(JpgHeader, ExifDateFromApp1) {
  const bytes tiff = tiff_with_dates(true, {}, {{0x9003, "2023:04:15 09:30:12"}});
  carve_record_t rec{};
  ASSERT_EQ(accepts(soi() + app1_exif(tiff) + dqt() + frame(0xC0, 8, 8) + dht() + sos() + eoi(), &rec), 1);
  // tm counts years from 1900 and months from 0, so 123 and 3 mean April 2023. The date is taken
  // as local time, and tm_isdst -1 lets mktime decide on daylight saving, so the test holds in any
  // time zone.
  std::tm tm{};
  tm.tm_year = 123;
  tm.tm_mon = 3;
  tm.tm_mday = 15;
  tm.tm_hour = 9;
  tm.tm_min = 30;
  tm.tm_sec = 12;
  tm.tm_isdst = -1;
  EXPECT_EQ(rec.mtime, (int64_t)std::mktime(&tm));
  // A later APP1 without a date sets it back to 0.
  ASSERT_EQ(accepts(soi() + app1_exif(tiff) + segment(0xE1, text_bytes("http://ns.adobe.com/xap/1.0/")) + dqt() +
                        frame(0xC0, 8, 8) + dht() + sos() + eoi(),
                    &rec),
            1);
  EXPECT_EQ(rec.mtime, 0);
}

// The current_ fields describe the file being carved when the candidate turns up; accepted is the
// header check's return value.
struct refusal_case {
  const char *what;
  const format_descriptor_t *current_format;
  uint64_t current_size;
  const char *current_name;
  int current_file_check;
  data_check_fn current_data_check;
  bytes candidate;
  int accepted;
};

TEST(JpgHeader, RefusalsWhileAnotherFileIsCarved) {
  const bytes rest = dqt() + frame(0xC0, 480, 640) + dht() + sos() + eoi();
  const bytes jfif = soi() + app0_jfif() + rest;
  // The same structure as jfif but 160 x 120, so the rows that differ in outcome between the two
  // differ only in picture size.
  const bytes thumb = soi() + app0_jfif() + dqt() + frame(0xC0, 120, 160) + dht() + sos() + eoi();
  const bytes app12 = soi() + segment(0xEC, text_bytes("Ducky....")) + rest;
  const bytes xmp = soi() + segment(0xE1, text_bytes("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta")) + rest;
  const bytes exif = soi() + app1_exif(tiff_with_dates(true, {}, {})) + rest;
  const bytes app1_other = soi() + segment(0xE1, text_bytes("Other\0data")) + rest;
  const bytes app0_other = soi() + segment(0xE0, text_bytes("AVI1\0\0\0\0")) + rest;
  const bytes avi1 = soi() + segment(0xE0, {0x41, 0x56, 0x49, 0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + rest;
  // Begins with JFIF like app0_jfif, but the unit byte is 1 and both densities are 0. This is the
  // form expected to be refused inside a QuickTime file.
  const bytes mov = soi() + segment(0xE0, {0x4A, 0x46, 0x49, 0x46, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}) + rest;
  const bytes dqt_first = soi() + rest;
  const bytes comment = soi() + segment(0xFE, text_bytes("Made here")) + rest;
  const bytes comment_binary = soi() + segment(0xFE, {0x01, 0x02, 0x03}) + rest;
  // Several rows come in pairs around a limit. APP12 is refused at 1024 bytes into a JPEG and
  // accepted at 1536; the small picture is refused at 3072 and accepted at 6144, while a large one
  // passes at 3072. For OLE2 files the current file's name decides, and for RIFF either the
  // candidate's APP0 or the running data check.
  const refusal_case cases[] = {
      {"APP12 right after a tiny JPEG", &format_jpg, 1024, "", FILE_CHECK_JPG, nullptr, app12, 0},
      {"APP12 after a larger JPEG", &format_jpg, 1536, "", FILE_CHECK_JPG, nullptr, app12, 1},
      {"thumbnail 3 KiB into a JPEG", &format_jpg, 3072, "", FILE_CHECK_JPG, nullptr, thumb, 0},
      {"thumbnail 6 KiB into a JPEG", &format_jpg, 6144, "", FILE_CHECK_JPG, nullptr, thumb, 1},
      {"large picture 3 KiB into a JPEG", &format_jpg, 3072, "", FILE_CHECK_JPG, nullptr, jfif, 1},
      {"XMP inside a JPEG", &format_jpg, 100000, "", FILE_CHECK_JPG, nullptr, xmp, 0},
      {"image of a multi-picture file", &format_jpg, 100000, "", FILE_CHECK_JPG_MPF, nullptr, jfif, 0},
      {"inside InDesign", &format_indd, 100000, "", 0, nullptr, jfif, 0},
      {"inside an .albm OLE2 file", &format_doc, 100000, "0000012.albm", 0, nullptr, jfif, 0},
      {"inside another OLE2 file", &format_doc, 100000, "0000012.doc", 0, nullptr, jfif, 1},
      {"AVI1 frame inside RIFF", &format_riff, 100000, "", 0, nullptr, avi1, 0},
      {"JFIF picture inside RIFF", &format_riff, 100000, "", 0, nullptr, jfif, 1},
      {"any picture inside a RIFF frame walk", &format_riff, 100000, "", 0, data_check_avi_frames, jfif, 0},
      {"QuickTime frame", &format_mov, 100000, "", 0, nullptr, mov, 0},
      {"quantisation table first", &format_zip, 100000, "", 0, nullptr, dqt_first, 0},
      {"APP0 that is not JFIF", &format_zip, 100000, "", 0, nullptr, app0_other, 0},
      {"APP1 Exif", &format_zip, 100000, "", 0, nullptr, exif, 1},
      {"APP1 that is not Exif", &format_zip, 100000, "", 0, nullptr, app1_other, 0},
      {"readable comment", &format_zip, 100000, "", 0, nullptr, comment, 1},
      {"binary comment", &format_zip, 100000, "", 0, nullptr, comment_binary, 0},
  };
  for (const auto &c : cases) {
    // The record points to st, so it must outlive the header check; a fresh one is made for each
    // row.
    format_stats_t st = stats_of(c.current_format);
    carve_record_t current{};
    current.stats = &st;
    current.size = c.current_size;
    std::strcpy(current.name, c.current_name);
    current.file_check = c.current_file_check;
    current.data_check = c.current_data_check;
    // A value that can be recognised in the log: the line expected below shows it ahead of the
    // current size.
    current.expected_size = 77;
    window w(c.candidate);
    carve_record_t rec{};
    rec.blocksize = 512;
    // Created before the header check so that it catches what the check logs.
    log_capture log(LOG_ALL_LEVELS);
    EXPECT_EQ(header_check_jpg(w.p(), w.size, 0, &current, &rec), c.accepted) << c.what;
    // Only the first row meets both conditions: 1024 bytes into a JPEG with an APP12 candidate.
    if (c.candidate == app12 && c.current_size <= 1024) {
      EXPECT_TRUE(log.has("jpg 77 1024\n")) << log.text();
    }
  }
  // With no file being carved a picture that begins with its quantisation table is a candidate.
  EXPECT_EQ(accepts(dqt_first), 1);
}

TEST(JpgTables, HuffmanTableCheck) {
  bytes counts(16, 0);
  // Two codes of length 1 and one of length 2, so three symbol bytes must follow the 16 counts.
  // Cases with two or four symbols make the segment too short or too long for its table.
  counts[0] = 2;
  counts[1] = 1;
  struct dht_case {
    const char *what;
    bytes seg;
    int invalid;
  };
  const bytes two = bytes{0x00} + counts + bytes{1, 2, 3} + bytes{0x11} + counts + bytes{4, 5, 6};
  bytes big(16, 0);
  // 200 + 56 = 256 codes, one more than the limit. All 256 symbols are supplied, so the count is
  // the only thing wrong.
  big[15] = 200;
  big[14] = 56;
  const dht_case cases[] = {
      {"one table", segment(0xC4, bytes{0x01} + counts + bytes{1, 2, 3}), 0},
      {"two tables", segment(0xC4, two), 0},
      {"short segment", segment(0xC4, {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 1},
      {"class 2", segment(0xC4, bytes{0x20} + counts + bytes{1, 2, 3}), 1},
      {"destination 4", segment(0xC4, bytes{0x04} + counts + bytes{1, 2, 3}), 1},
      {"more than 255 codes", segment(0xC4, bytes{0x00} + big + bytes(256, 0)), 1},
      {"tables past the end", segment(0xC4, bytes{0x00} + counts + bytes{1, 2}), 1},
      {"tables short of the end", segment(0xC4, bytes{0x00} + counts + bytes{1, 2, 3, 9}), 1},
  };
  for (const auto &c : cases) {
    // The zeros after the segment give the check readable bytes past its end, so a table that runs
    // over is judged by the segment length and not by the buffer's.
    bytes buf = c.seg + bytes(64, 0);
    // The length field leaves out the 2 marker bytes. For one table it is 2 + 1 + 16 + 3 = 22, so
    // total is 24.
    const unsigned total = ((unsigned)c.seg[2] << 8 | c.seg[3]) + 2;
    EXPECT_EQ(jpg_check_dht(buf.data(), (unsigned)buf.size(), 0, total), c.invalid) << c.what;
  }
  // Past the buffer the check cannot tell: it passes.
  const bytes one = segment(0xC4, bytes{0x01} + counts + bytes{1, 2, 3});
  // Ten bytes do not even cover the 16 counts, which start at offset 5.
  EXPECT_EQ(jpg_check_dht(one.data(), 10, 0, 22), 0);
}

TEST(JpgTables, FrameCheck) {
  struct sof_case {
    const char *what;
    bytes seg;
    unsigned available;
    int invalid;
  };
  const bytes good = frame(0xC0, 480, 640);
  bytes precision = good, width0 = good, comps0 = good, short_len = good;
  // Offsets in the segment: length at 2, precision at 4, height at 5, width at 7 and component
  // count at 9. Each copy spoils one field.
  precision[4] = 12;
  width0[7] = width0[8] = 0;
  comps0[9] = 0;
  short_len[3] = 7;
  bytes few_bytes = good;
  few_bytes[3] = 12; // 8 + 3 * 3 = 17 needed
  const sof_case cases[] = {
      {"good", good, 100, 0},
      {"precision 12", precision, 100, 1},
      {"width 0", width0, 100, 1},
      {"no components", comps0, 100, 1},
      {"length below 8", short_len, 100, 1},
      {"length below the components", few_bytes, 100, 1},
      {"fewer than 4 bytes", precision, 3, 0},
      {"fewer than 10 bytes", precision, 9, 0},
  };
  for (const auto &c : cases) {
    bytes buf = c.seg + bytes(100, 0);
    // The buffer is longer than available says. The last two cases have a bad precision yet pass,
    // because with fewer than 10 bytes the check gives no verdict.
    EXPECT_EQ(jpg_check_sof0(buf.data(), c.available, 0), c.invalid) << c.what;
  }
}

TEST(JpgData, EntropyEndsRightAfterEndOfImage) {
  bytes data = entropy_fill(5000);
  // Stuffed FF 00 and restart markers are part of the data.
  data[100] = 0xFF;
  data[101] = 0x00;
  data[2000] = 0xFF;
  data[2001] = 0xD3;
  data[4095] = 0xFF; // an FF at a block's last byte, its partner in the next block
  data[4096] = 0x00;
  const bytes pic = baseline(data);
  for (unsigned bs : {512u, 1024u, 4096u}) {
    // The bytes after the picture hold no FF, so the end can only come from the picture's own end
    // marker.
    const carve_result r = follow(pic, bs, entropy_fill(9000, 7));
    EXPECT_EQ(r.result, DATA_STOP) << bs;
    EXPECT_EQ(r.rec.expected_size, pic.size()) << bs;
    // Stays 0 when the picture ended properly; a broken one gets the offset of the damage here.
    EXPECT_EQ(r.rec.error_offset, 0u) << bs;
  }
}

TEST(JpgData, InvalidMarkerInEntropyDataEndsTheCandidate) {
  bytes data = entropy_fill(3000);
  data[1500] = 0xFF;
  data[1501] = 0x12;
  const bytes pic = baseline(data);
  // Offset of the 12 byte, counted back from the end over the 2-byte end marker and the 3000 data
  // bytes: 3146 - 2 - 3000 + 1501 = 1645. The FF before it still belongs to the candidate.
  const size_t at = pic.size() - 2 - 3000 + 1501;
  for (unsigned bs : {512u, 4096u}) {
    const carve_result r = follow(pic, bs);
    EXPECT_EQ(r.result, DATA_STOP);
    EXPECT_EQ(r.rec.expected_size, at) << bs;
    EXPECT_EQ(r.rec.error_offset, at) << bs;
  }
}

TEST(JpgData, ProgressiveScansAreFollowedToTheEnd) {
  // Tables and a restart interval stand between the scans, so the data check must switch from
  // entropy data back to walking segments, and again into entropy data at each SOS. An end at the
  // first scan would give too small a size.
  const bytes pic = soi() + app0_jfif() + dqt() + frame(0xC2, 64, 64) + dht() + sos() + entropy_fill(1500, 3) +
                    dht(0x11) + sos() + entropy_fill(2500, 4) + segment(0xDD, {0, 4}) + sos() +
                    entropy_fill(700, 5) + eoi();
  for (unsigned bs : {512u, 4096u}) {
    const carve_result r = follow(pic, bs, entropy_fill(5000, 9));
    EXPECT_EQ(r.result, DATA_STOP) << bs;
    EXPECT_EQ(r.rec.expected_size, pic.size()) << bs;
  }
}

TEST(JpgData, SegmentWalkStopsAtABrokenStructure) {
  // A byte that is not FF where the next marker should be: the candidate ends there.
  const bytes head = soi() + app0_jfif() + dqt();
  bytes pic = head + bytes{0x00, 0x00} + bytes(2000, 0x11);
  carve_record_t rec{};
  rec.blocksize = 512;
  // The header walk needs SOS before 512 bytes, so drive the data check alone.
  rec.data_check = data_check_jpg;
  bytes buf(1024, 0);
  // The first half of the buffer stays zero, as for a file's first block. The record's size is 0,
  // so the second half is offset 0 of the file.
  std::copy(pic.begin(), pic.begin() + 512, buf.begin() + 512);
  EXPECT_EQ(data_check_jpg(buf.data(), 1024, &rec), DATA_STOP);
  // Everything up to the bad byte is kept: 2 + 18 + 69 = 89 bytes.
  EXPECT_EQ(rec.expected_size, head.size());
  // A bad frame segment stops the walk after it.
  const bytes pic2 = soi() + app0_jfif() + segment(0xC0, {12, 0, 8, 0, 8, 1, 1, 0x11, 0}) + dht() + sos() + eoi();
  carve_record_t rec2{};
  std::fill(buf.begin(), buf.end(), 0);
  std::copy(pic2.begin(), pic2.end(), buf.begin() + 512);
  EXPECT_EQ(data_check_jpg(buf.data(), 1024, &rec2), DATA_STOP);
  // The frame has precision 12. Its 9-byte payload makes 13 bytes with marker and length, and
  // these are still counted: 20 + 13 = 33.
  EXPECT_EQ(rec2.expected_size, (soi() + app0_jfif()).size() + 13);
}

// An APP2 MPF segment whose index lists images of the given sizes and offsets.
bytes mpf_segment(bool le, const std::vector<std::pair<uint32_t, uint32_t>> &images) {
  const unsigned n = (unsigned)images.size();
  // Real files carry the first image's attribute IFD after the entry list: 8 bytes stand for it.
  bytes t(8 + 2 + 3 * 12 + 4 + 16 * n + 8, 0);
  auto put16 = [&](size_t at, unsigned v) {
    t[at + (le ? 0 : 1)] = (uint8_t)v;
    t[at + (le ? 1 : 0)] = (uint8_t)(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
      t[at + (le ? i : 3 - i)] = (uint8_t)(v >> (8 * i));
  };
  t[0] = t[1] = le ? 'I' : 'M';
  put16(2, 42);
  put32(4, 8);
  put16(8, 3);
  // Offset of the entry list from the TIFF header: 8 for the header, 2 for the count, 36 for three
  // entries and 4 for the next pointer, which is 50.
  const size_t list = 8 + 2 + 36 + 4;
  // Each row is tag, type, count and value. The list's count is in bytes, 16 per image, and its
  // value is the offset computed above.
  const unsigned e[3][4] = {{0xB000, 7, 4, 0x30303130}, {0xB001, 4, 1, n}, {0xB002, 7, 16 * n, (unsigned)list}};
  for (int k = 0; k < 3; k++) {
    put16(10 + 12 * k, e[k][0]);
    put16(12 + 12 * k, e[k][1]);
    put32(14 + 12 * k, e[k][2]);
    put32(18 + 12 * k, e[k][3]);
  }
  // Of an image's 16 bytes only the size at 4 and the offset at 8 are filled; the rest stay zero.
  for (unsigned j = 0; j < n; j++) {
    put32(list + 16 * j + 4, images[j].first);
    put32(list + 16 * j + 8, images[j].second);
  }
  // Marker, length and the 4-byte tag put the TIFF header 8 bytes into the segment. Tests that
  // need the bare index skip that many.
  return segment(0xE2, text_bytes(std::string("MPF\0", 4)) + t);
}

TEST(JpgMpf, SizeOfAMultiPictureFile) {
  struct mpf_case {
    const char *what;
    bool le;
    size_t padding; // bytes of an APP segment before the MPF segment
    unsigned bs;
  };
  // Without padding the MPF segment starts at offset 20. Padding of 700 moves it to 724, in the
  // second 512-byte block; 300 moves it to 324, still in the first block, which is the second half
  // of the first buffer.
  const mpf_case cases[] = {
      {"little-endian, first block", true, 0, 4096},
      {"big-endian, first block", false, 0, 4096},
      {"segment starts in a later block", true, 700, 512},
      {"segment starts in the second half of the first pair", true, 300, 512},
  };
  for (const auto &c : cases) {
    const bytes pre = soi() + app0_jfif() + (c.padding ? segment(0xE5, bytes(c.padding, 0x55)) : bytes{});
    // Image offsets in the index count from the TIFF header, not from the file start. Without
    // padding tiff_at is 28, so image 2 is listed at 1999972 to begin at 2000000.
    const uint64_t tiff_at = pre.size() + 8;
    // Image 1 starts at the file start; image 2 ends at 3500000.
    const bytes mpf = mpf_segment(c.le, {{2000000, 0}, {1500000, (uint32_t)(2000000 - tiff_at)}});
    const bytes pic = pre + mpf + dqt() + frame(0xC0, 480, 640) + dht() + sos() + entropy_fill(100) + eoi();
    // The input runs out long before 3500000 bytes, so the limit ends the loop and the result is
    // still DATA_CONTINUE. What matters is that the record now has its size and the check that
    // waits for it.
    carve_result r = follow(pic, c.bs, {}, 8192);
    EXPECT_EQ(r.result, DATA_CONTINUE) << c.what;
    EXPECT_EQ(r.rec.expected_size, 3500000u) << c.what;
    EXPECT_EQ(r.rec.data_check, data_check_size) << c.what;
    EXPECT_EQ(r.rec.file_check, FILE_CHECK_JPG_MPF) << c.what;
  }
}

TEST(JpgMpf, IndexReader) {
  const bytes good = mpf_segment(true, {{2000000, 0}, {1500000, 600000}});
  const bytes tiff(good.begin() + 8, good.end());
  // The last image ends at 1000 + 600000 + 1500000 = 2101000, where 1000 is the TIFF header's
  // place in the file.
  EXPECT_EQ(jpg_mpf_size(tiff.data(), tiff.size(), 1000, true), 2101000u);
  const bytes be = mpf_segment(false, {{5000, 0}});
  // An offset of 0 means the file start, so the 1000 is not added.
  EXPECT_EQ(jpg_mpf_size(be.data() + 8, be.size() - 8, 1000, false), 5000u);
  struct broken_case {
    const char *what;
    size_t at;
    uint8_t value;
    size_t size_cut;
  };
  // Entries start at 10, 22 and 34, with the type at + 2 and the count at + 4. The list size 33
  // should be 32 for two images. Cutting 18 of the 90 bytes leaves 72, short of the list's end at
  // 82, and 0xF0 puts the IFD at 240.
  const broken_case cases[] = {
      {"version of the wrong type", 10 + 2, 3, 0},
      {"image count of the wrong count", 22 + 4, 2, 0},
      {"entry list of the wrong size", 34 + 4, 33, 0},
      {"list past the bytes", 0, 0, 18},
      {"IFD past the bytes", 4, 0xF0, 0},
  };
  for (const auto &c : cases) {
    bytes t = tiff;
    // The row that cuts the size leaves the bytes alone, so its at and value are not used.
    if (c.size_cut == 0)
      t[c.at] = c.value;
    EXPECT_EQ(jpg_mpf_size(t.data(), t.size() - c.size_cut, 1000, true), 0u) << c.what;
  }
}

// ---- real pictures made by cjpeg ----

bytes make_jpeg(const std::string &name, unsigned w, unsigned h, const std::string &options) {
  const std::string dir = scratch_dir("jpg-" + name);
  bytes ppm = text_bytes("P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n");
  uint32_t x = 12345;
  for (unsigned i = 0; i < w * h * 3; i++) {
    x = x * 1664525u + 1013904223u;
    // Smooth picture with some noise, so that the entropy data hold FF 00 pairs.
    ppm.push_back((uint8_t)(((i / 3) % w) * 255 / w + ((x >> 24) & 15)));
  }
  write_file_bytes(dir + "/in.ppm", ppm);
  std::string out;
  // Any exit code other than 0 gives an empty result. Callers check for it, so a failed cjpeg run
  // fails the test instead of passing as a picture.
  if (run_command("cjpeg " + options + " -outfile '" + dir + "/out.jpg' '" + dir + "/in.ppm' 2>&1", &out) != 0)
    return {};
  return read_file_bytes(dir + "/out.jpg");
}

TEST(JpgSamples, CjpegPicturesEndExactly) {
  if (!have_program("cjpeg"))
    GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) is not installed";
  struct sample_case {
    const char *name;
    const char *options;
  };
  const sample_case cases[] = {{"baseline", "-quality 90"},
                               {"progressive", "-progressive -quality 85"},
                               {"restart", "-restart 2 -quality 75"}};
  for (const auto &c : cases) {
    const bytes pic = make_jpeg(c.name, 333, 211, c.options);
    ASSERT_GT(pic.size(), 1000u) << c.name;
    for (unsigned bs : {512u, 4096u}) {
      const carve_result r = follow(pic, bs, entropy_fill(20000, 11));
      EXPECT_EQ(r.result, DATA_STOP) << c.name << " " << bs;
      EXPECT_EQ(r.rec.expected_size, pic.size()) << c.name << " " << bs;
    }
    // Damaged: the data broken halfway by a marker that cannot be there.
    bytes damaged = pic;
    // The middle of the file lies in the entropy data as long as the headers take less than half
    // of it. There an FF followed by 12 is an invalid marker, and the candidate ends at the 12,
    // offset half + 1.
    const size_t half = pic.size() / 2;
    damaged[half] = 0xFF;
    damaged[half + 1] = 0x12;
    const carve_result r = follow(damaged, 512);
    EXPECT_EQ(r.result, DATA_STOP) << c.name;
    EXPECT_EQ(r.rec.expected_size, half + 1) << c.name;
    EXPECT_EQ(r.rec.error_offset, half + 1) << c.name;
    // Truncated into random data: still a candidate, ended early.
    const bytes cut(pic.begin(), pic.begin() + (long)half);
    // The filler has no FF, so the FF 37 after it guarantees an invalid marker at a known place.
    // The end may come earlier, for instance if the cut falls right after an FF, hence an upper
    // bound and not an exact size.
    const carve_result t = follow(cut, 512, entropy_fill(40000, 5) + bytes{0xFF, 0x37} + entropy_fill(1000));
    EXPECT_EQ(t.result, DATA_STOP) << c.name;
    EXPECT_LE(t.rec.expected_size, half + 40000 + 2) << c.name;
  }
}

// Installed as the first of the session's fs_hooks. It answers 512 for whatever disk and partition
// it is given, the block size later expected in params.
unsigned cluster_512(list_search_space *, disk *, const partition *) { return 512; }

// A picture with an Exif APP1 holding a date and a 160 x 120 thumbnail whose start lands at file
// offset `thumb_at`, written into a disk image at `at` and carved by the whole pass.
TEST(JpgSamples, ThumbnailInsideAPictureStartsNoCandidate) {
  if (!have_program("cjpeg"))
    GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) is not installed";
  const bytes main_pic = make_jpeg("main", 640, 480, "-quality 80");
  const bytes thumb = make_jpeg("thumb", 160, 120, "-quality 60");
  ASSERT_FALSE(main_pic.empty());
  ASSERT_FALSE(thumb.empty());
  const bytes tiff = tiff_with_dates(true, {{0x0132, "2020:02:03 04:05:06"}}, {{0x9003, "2019:08:07 06:05:04"}});
  // A multiple of 512, so the thumbnail starts on a block and is offered to the header check. At 3
  // KiB into a JPEG a picture this small is to be refused.
  const size_t thumb_at = 3072;
  // SOI, APP1 (FF E1 len "Exif\0\0" tiff padding thumbnail), then the rest of the main picture.
  const size_t before_thumb = 2 + 4 + 6 + tiff.size();
  // Guards the unsigned subtraction below. The TIFF part is 96 bytes, so before_thumb is 108 and
  // the padding 2964.
  ASSERT_LT(before_thumb, thumb_at);
  const bytes app1_payload = text_bytes(std::string("Exif\0\0", 6)) + tiff + bytes(thumb_at - before_thumb, 0) + thumb;
  // The main picture's own SOI is skipped because the new one, followed by APP1, takes its place.
  const bytes pic = soi() + segment(0xE1, app1_payload) + bytes(main_pic.begin() + 2, main_pic.end());
  ASSERT_EQ(pic[thumb_at], 0xFF);
  ASSERT_EQ(pic[thumb_at + 1], 0xD8);

  // 1 MiB is sector 2048 of 512 bytes, the number that appears in the expected file name.
  const uint64_t at = 1 << 20;
  bytes img(4 << 20, 0);
  std::copy(pic.begin(), pic.end(), img.begin() + (long)at);
  disk *d = mem_disk_open(img);
  partition *p = new_partition(&arch_none);
  p->part_size = d->disk_size;
  p->upart_type = UP_FAT32; // 512-byte clusters: the thumbnail lies at a block start
  carve_session *session = carve_session_new();
  session->fs_hooks = {cluster_512, nullptr, nullptr};
  // The list ends at an entry with a null format. With every other format switched off, a second
  // result could only be another JPEG, such as the thumbnail.
  for (format_enable_t *e = session->format_enable_list; e->format != nullptr; e++)
    e->enabled = e->format == &format_jpg;
  carve_params_t params{};
  carve_options_t options; // the session's enable list
  carve_partition(session, d, p, &params, &options);
  EXPECT_EQ(params.blocksize, 512u);
  // The pointers refer to entries of the session's result list, so they may be used only until the
  // session is freed.
  std::vector<const carve_result_t *> found;
  for (const carve_result_t *r = result_list_first(&session->result_list); r; r = result_list_next(r))
    found.push_back(r);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(candidate_start(found[0]), at);
  EXPECT_EQ(candidate_length(found[0]), pic.size());
  EXPECT_STREQ(found[0]->name, "0002048.jpg");
  // Compared with the date reader's own answer for the same bytes. The check against 0 that
  // follows rules out both having found no date.
  EXPECT_EQ(found[0]->mtime, exif_date(tiff.data(), tiff.size()));
  EXPECT_NE(found[0]->mtime, 0);
  uint64_t length = 0;
  // The returned buffer belongs to the caller and is released with free.
  uint8_t *copy = read_candidate(&params, found[0], &length);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(std::equal(pic.begin(), pic.end(), copy));
  free(copy);
  carve_session_free(session);
  free_partition(p);
  d->close(d);
}

} // namespace
