// The members whose header gives the file's length: AIFF/AIFF-C, Sun audio, DjVu, DPX and EMF.
// Each one's length comes out exact whatever follows the file; a damaged header field is refused.
#include <gtest/gtest.h>

#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// A one-page DjVu: the form and an INFO chunk of 10 bytes (34 bytes in all).
bytes djvu_page() { return bytes_of("AT&TFORM") + be32(22) + bytes_of("DJVUINFO") + be32(10) + bytes(10, 1); }

// An enhanced metafile: the 88-byte header record and the 20-byte end-of-file record.
bytes metafile() {
  // The two records add up to 88 + 20 = 108 bytes. The length at 48, the record count at 52 and
  // the header's own size at 4 all have to agree with that, so a change to either record means
  // changing these fields too.
  bytes h(88, 0);
  write_le32(h.data(), 0, 1);
  write_le32(h.data(), 4, 88);
  write_le32(h.data(), 16, 100); // bounds right
  write_le32(h.data(), 20, 100); // bounds bottom
  // The signature sits at offset 40, after the two rectangles, and not at the start of the file.
  // The record type 1 at offset 0 is what a block begins with.
  h[40] = ' ';
  h[41] = 'E';
  h[42] = 'M';
  h[43] = 'F';
  write_le32(h.data(), 44, 0x00010000);
  write_le32(h.data(), 48, 108);
  write_le32(h.data(), 52, 2);
  write_le16(h.data(), 56, 1);
  // End-of-file record: type 14, its size 20, no palette entries, the palette offset 16, and the
  // size repeated as the last word.
  return h + le32(14) + le32(20) + le32(0) + le32(16) + le32(20);
}

// The extension is kept apart from the format because one handler can report several: format_aif
// gives "aif" or "aifc" depending on the form type.
struct sized_case {
  const char *what;
  const format_descriptor_t *format;
  bytes file;
  const char *extension;
};

std::vector<sized_case> sized_cases() {
  return {
      {"sox AIFF", &format_aif, load_sample("pictures/tone.aif"), "aif"},
      {"sox AIFF-C", &format_aif, load_sample("pictures/tone.aifc"), "aifc"},
      {"sox Sun audio", &format_au, load_sample("pictures/tone.au"), "au"},
      {"DjVu page", &format_djv, djvu_page(), "djv"},
      {"ffmpeg DPX (little-endian)", &format_dpx, load_sample("pictures/frame.dpx"), "dpx"},
      {"metafile", &format_emf, metafile(), "emf"},
  };
}

TEST(SizedByHeader, ExactLengthWhateverFollows) {
  for (const sized_case &c : sized_cases())
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        // Random fill shows that the end comes from the header and not from trailing zeros; the
        // two block sizes move the end of the file to different places within its last block.
        const handler_outcome o = run_handler(*c.format, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, c.extension) << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " " << bs;
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << harness_end_name(o.end);
      }
}

TEST(SizedByHeader, TruncatedFileRunsOutOfData) {
  // Cut at a block boundary: the blocks run out before the length the header gives.
  for (const sized_case &c : sized_cases()) {
    // The DjVu page (34 bytes) and the metafile (108 bytes) fit in the first 1024 bytes, so
    // cutting there would remove nothing and they would still end at their own length.
    if (c.file.size() <= 1024)
      continue;
    // With no fill after the cut, the handler has no further blocks to take while it still expects
    // data.
    const handler_outcome o = run_handler(*c.format, truncated(c.file, 1024), {.fill_length = 0});
    EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what;
    EXPECT_EQ(o.size, 1024u) << c.what;
  }
}

TEST(SizedByHeader, RefusesADamagedHeader) {
  // The bytes of value overwrite those at offset in an otherwise good file, so each case damages a
  // single field.
  struct refusal {
    const char *what;
    const format_descriptor_t *format;
    bytes file;
    size_t offset;
    bytes value;
  };
  const bytes aif = load_sample("pictures/tone.aif");
  const bytes au = load_sample("pictures/tone.au");
  const bytes dpx = load_sample("pictures/frame.dpx");
  // Values are written in the byte order of the format or sample: big-endian for AIFF, Sun audio
  // and DjVu, little-endian for EMF and this DPX sample. Several sit just past a limit: an au data
  // offset of 20 falls inside the 24-byte header, and an EMF size of 104 is below 88 + 20.
  const refusal cases[] = {
      {"IFF form of another kind (lxo)", &format_aif, aif, 8, bytes_of("LXOB")},
      {"AIFF form too small for a common chunk", &format_aif, aif, 4, be32(20)},
      {"AIFF first chunk id not text", &format_aif, aif, 12, {0x01}},
      {"AIFF first chunk past the form", &format_aif, aif, 16, be32(0x10000)},
      {"au encoding 0", &format_au, au, 12, be32(0)},
      {"au encoding 28", &format_au, au, 12, be32(28)},
      {"au without channels", &format_au, au, 20, be32(0)},
      {"au data offset inside the header", &format_au, au, 4, be32(20)},
      {"au sample rate 0", &format_au, au, 16, be32(0)},
      {"DjVu form of unknown type", &format_djv, djvu_page(), 12, bytes_of("DJVX")},
      {"DjVu form size 4", &format_djv, djvu_page(), 8, be32(4)},
      {"DPX version 3.0", &format_dpx, dpx, 8, bytes_of("V3.0")},
      {"DPX file size below the image offset", &format_dpx, dpx, 16, le32(100)},
      {"DPX image offset inside the generic header", &format_dpx, dpx, 4, le32(1000)},
      {"DPX ditto key 2", &format_dpx, dpx, 20, le32(2)},
      {"EMF record type 2", &format_emf, metafile(), 0, le32(2)},
      {"EMF version 2", &format_emf, metafile(), 44, le32(0x00020000)},
      {"EMF reserved word set", &format_emf, metafile(), 58, {1}},
      {"EMF header record of 84 bytes", &format_emf, metafile(), 4, le32(84)},
      {"EMF with one record", &format_emf, metafile(), 52, le32(1)},
      {"EMF size below header and end record", &format_emf, metafile(), 48, le32(104)},
  };
  for (const refusal &c : cases) {
    // The undamaged file must be accepted first; otherwise a refusal below could come from
    // something other than the patched field.
    ASSERT_NE(run_handler(*c.format, c.file).end, END_REFUSED) << c.what;
    EXPECT_EQ(run_handler(*c.format, patched(c.file, c.offset, c.value)).end, END_REFUSED) << c.what;
  }
}

TEST(SizedByHeader, SunAudioOfUnknownSizeRunsToTheNextHeader) {
  // In Sun audio a data size of all ones means the size is unknown, so the header gives no length
  // to stop at.
  const bytes au = patched(load_sample("pictures/tone.au"), 8, be32(0xFFFFFFFF));
  // Zeros pad the first copy so that the second starts exactly at 4096, a block boundary where a
  // new header can be noticed. The sample must be no larger than 4096 bytes, or the unsigned
  // subtraction wraps around.
  const bytes image = au + bytes(4096 - au.size(), 0) + au;
  const handler_outcome o = run_handler(format_au, image);
  EXPECT_EQ(o.extension, "au");
  EXPECT_EQ(o.end, END_NEXT_HEADER);
  EXPECT_EQ(o.next_header, 4096u);
}

TEST(SizedByHeader, DpxCreationTimeAndBigEndianHeader) {
  // A big-endian header: magic, image offset 2048, version, file size 4096, ditto key 1, then the
  // creation time at 160.
  bytes dpx(4096, 0);
  // The version takes 8 bytes with its padding, which puts the file size at 16, the ditto key at
  // 20 and the two header sizes at 24 and 28.
  const bytes head = bytes_of("SDPX") + be32(2048) + bytes_of("V2.0") + bytes(4, 0) + be32(4096) + be32(1) +
                     be32(1664) + be32(384);
  std::copy(head.begin(), head.end(), dpx.begin());
  const bytes when = bytes_of("2021:06:15:12:30:45");
  std::copy(when.begin(), when.end(), dpx.begin() + 160);
  const handler_outcome o = run_handler(format_dpx, dpx, {.fill = FILL_RANDOM});
  EXPECT_EQ(o.extension, "dpx");
  EXPECT_EQ(o.length, 4096u);
  // The stamp carries no time zone, so the expected value is built as local time.
  EXPECT_EQ(o.mtime, local_time_of(2021, 6, 15, 12, 30, 45));
  // Offset 167 is 160 + 7, the colon between month and day. A broken separator costs the file its
  // date.
  EXPECT_EQ(run_handler(format_dpx, patched(dpx, 167, {'x'})).mtime, 0);
}

} // namespace
