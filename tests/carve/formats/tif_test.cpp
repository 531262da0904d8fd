// TIFF handler: the header rules and extensions of the TIFF-based raw formats, and the IFD walk to
// the furthest strip, tile, IFD or tag value (sub-IFDs and the Exif IFD included).
#include <gtest/gtest.h>

#include <string>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

struct tiff_entry {
  uint16_t tag;
  uint16_t type; // 2 ASCII, 3 SHORT, 4 LONG
  std::vector<uint32_t> values;
  std::string text = {}; // for ASCII
};

// Builds a TIFF file in memory: a header, IFDs and their values at chosen offsets.
class tiff_writer {
public:
  explicit tiff_writer(bool big_endian, uint32_t first_ifd) : be_(big_endian) {
    put(0, big_endian ? 'M' : 'I', 1);
    put(1, big_endian ? 'M' : 'I', 1);
    put16(2, 42);
    put32(4, first_ifd);
  }
  void put16(uint64_t off, uint32_t v) {
    put(off + (be_ ? 1 : 0), v & 0xFF, 1);
    put(off + (be_ ? 0 : 1), (v >> 8) & 0xFF, 1);
  }
  void put32(uint64_t off, uint32_t v) {
    for (unsigned i = 0; i < 4; i++)
      put(off + (be_ ? 3 - i : i), (v >> (8 * i)) & 0xFF, 1);
  }
  void fill(uint64_t off, uint64_t n, uint8_t v) {
    for (uint64_t i = 0; i < n; i++)
      put(off + i, v, 1);
  }
  // An IFD at off whose values needing more than 4 bytes go to data, in order; returns the offset
  // after the last of them.
  uint64_t ifd(uint64_t off, const std::vector<tiff_entry> &entries, uint32_t next, uint64_t data) {
    put16(off, (uint32_t)entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
      const tiff_entry &e = entries[i];
      const uint64_t at = off + 2 + 12 * i;
      const unsigned size = e.type == 3 ? 2 : e.type == 2 ? 1 : 4;
      const uint32_t count = e.type == 2 ? (uint32_t)e.text.size() + 1 : (uint32_t)e.values.size();
      put16(at, e.tag);
      put16(at + 2, e.type);
      put32(at + 4, count);
      uint64_t where = at + 8;
      if (count * size > 4) {
        put32(at + 8, (uint32_t)data);
        where = data;
        data += count * size;
      }
      if (e.type == 2) {
        for (size_t k = 0; k <= e.text.size(); k++)
          put(where + k, k < e.text.size() ? (uint8_t)e.text[k] : 0, 1);
      } else {
        for (size_t k = 0; k < e.values.size(); k++)
          size == 2 ? put16(where + 2 * k, e.values[k]) : put32(where + 4 * k, e.values[k]);
      }
    }
    put32(off + 2 + 12 * entries.size(), next);
    return std::max<uint64_t>(data, off + 6 + 12 * entries.size());
  }
  const bytes &data() const { return b_; }

private:
  void put(uint64_t off, uint32_t v, unsigned) {
    if (b_.size() <= off)
      b_.resize(off + 1, 0);
    b_[off] = (uint8_t)v;
  }
  bool be_;
  bytes b_;
};

// The layout of the common TIFF library: the strips from 8, then the IFD, then the values that do
// not fit in it (the strip arrays among them). The file ends with the last of those values.
bytes strips_then_ifd(bool be, uint32_t strip_bytes, const std::string &make = "Scanner") {
  const uint32_t ifd = 8 + 3 * strip_bytes;
  tiff_writer w(be, ifd);
  w.fill(8, 3 * strip_bytes, 0x3C);
  w.ifd(ifd,
        {{256, 3, {20}},
         {257, 3, {30}},
         {271, 2, {}, make},
         {273, 4, {8, 8 + strip_bytes, 8 + 2 * strip_bytes}},
         {279, 4, {strip_bytes, strip_bytes, strip_bytes}}},
        0, ifd + 2 + 12 * 5 + 4);
  return w.data();
}

// The camera layout: IFD0 at 8 with its arrays, a thumbnail IFD chained to it, the strips, and an
// Exif IFD after the strips whose date value is the file's last byte.
bytes ifd_first_with_exif(uint32_t strip_bytes) {
  tiff_writer w(false, 8);
  const uint32_t strips = 4096;
  const uint32_t exif = strips + 2 * strip_bytes;
  uint64_t data = w.ifd(8, {{256, 3, {20}}, {273, 4, {strips, strips + strip_bytes}},
                            {279, 4, {strip_bytes, strip_bytes}}, {34665, 4, {exif}}},
                        200, 8 + 2 + 12 * 4 + 4);
  EXPECT_LT(data, 200u);
  w.ifd(200, {{256, 3, {4}}, {513, 4, {1000}}, {514, 4, {600}}}, 0, 250);
  w.fill(1000, 600, 0x11);
  w.fill(strips, 2 * strip_bytes, 0x22);
  w.ifd(exif, {{36867, 2, {}, "2021:06:07 08:09:10"}}, 0, exif + 2 + 12 + 4);
  return w.data();
}

TEST(TifSamples, WalkEndsAtTheLastValue) {
  // Written by ImageMagick: LZW strips with the IFD and its values after them; a big-endian file.
  for (const char *path : {"raster/strips.tif", "raster/single-msb.tif"}) {
    const bytes tif = load_sample(path);
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_tif, tif, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "tif") << path;
        EXPECT_EQ(o.length, tif.size()) << path << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << path << " " << harness_end_name(o.end);
      }
  }
}

TEST(TifSamples, TruncatedFileKeepsNoExactLength) {
  // The IFD is the sample's tail: cut into it, random bytes stand for its entries and values.
  const bytes tif = load_sample("raster/strips.tif");
  const handler_outcome o = run_handler(format_tif, truncated(tif, tif.size() - 150), {.fill = FILL_RANDOM});
  EXPECT_EQ(o.extension, "tif");
  EXPECT_NE(o.length, tif.size());
}

TEST(TifWalk, EndsAtTheFurthestStructure) {
  struct walk_case {
    const char *what;
    bytes file;
  };
  const walk_case cases[] = {
      {"values after the IFD, little-endian", strips_then_ifd(false, 3000)},
      {"values after the IFD, big-endian", strips_then_ifd(true, 3000)},
      {"IFD entries across a block boundary", strips_then_ifd(false, 166)}, // IFD at 506
      {"IFD past the first 64 KiB", strips_then_ifd(false, 30000)},
      {"Exif IFD after the strips", ifd_first_with_exif(40000)},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_tif, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "tif") << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << harness_end_name(o.end);
      }
}

TEST(TifWalk, ExifDateGivesTheTime) {
  const handler_outcome o = run_handler(format_tif, ifd_first_with_exif(100));
  EXPECT_NE(o.mtime, 0);
}

TEST(TifWalk, PointerBackIntoPassedDataKeepsNoExactLength) {
  // An IFD beyond the first blocks whose strip arrays lie before it.
  tiff_writer w(false, 90000);
  w.fill(8, 89000, 0x3C);
  w.put32(2000, 8);
  w.put32(2004, 44500);
  w.put32(3000, 44500);
  w.put32(3004, 44492);
  w.ifd(90000, {{256, 3, {20}}, {273, 4, {0}}, {279, 4, {0}}}, 0, 90100);
  bytes file = w.data();
  // Point the arrays back at 2000 and 3000.
  const uint64_t entries = 90000 + 2;
  for (unsigned k = 1; k <= 2; k++) {
    file[entries + 12 * k + 4] = 2;                                    // count 2
    file[entries + 12 * k + 8] = k == 1 ? 0xD0 : 0xB8;                 // 2000 / 3000
    file[entries + 12 * k + 9] = k == 1 ? 0x07 : 0x0B;
  }
  const handler_outcome o = run_handler(format_tif, file, {.fill = FILL_RANDOM, .fill_length = 4096});
  EXPECT_EQ(o.extension, "tif");
  EXPECT_EQ(o.end, END_OUT_OF_DATA) << harness_end_name(o.end);
}

TEST(TifHeader, MakeAndMarkersChooseTheExtension) {
  struct make_case {
    bool be;
    std::string make;
    const char *extension;
  };
  const make_case cases[] = {
      {true, "PENTAX Corporation ", "pef"}, {true, "PENTAX             ", "pef"},
      {true, "PENTAX", "tif"},              {true, "NIKON CORPORATION", "nef"},
      {true, "Kodak", "dcr"},               {true, "SONY", "tif"},
      {false, "SONY", "sr2"},               {false, "SONY DSC-R1", "arw"},
      {false, "NIKON CORPORATION", "tif"},  {false, "Scanner", "tif"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_tif, strips_then_ifd(c.be, 100, c.make)).extension, c.extension) << c.make;

  bytes cr2 = strips_then_ifd(false, 100);
  cr2[8] = 'C';
  cr2[9] = 'R';
  cr2[10] = 2;
  EXPECT_EQ(run_handler(format_tif, cr2).extension, "cr2");

  tiff_writer dng(false, 8);
  dng.ifd(8, {{256, 3, {20}}, {271, 2, {}, "SONY"}, {50706, 4, {0x01040000}}}, 0, 100);
  EXPECT_EQ(run_handler(format_tif, dng.data()).extension, "dng");
}

TEST(TifHeader, RefusesImplausibleDirectories) {
  const bytes good = strips_then_ifd(false, 100); // IFD at 308
  struct header_case {
    const char *what;
    size_t offset;
    bytes value;
  };
  const header_case cases[] = {
      {"first IFD inside the header", 4, {4, 0, 0, 0}},
      {"first IFD at an odd offset", 4, {0x35, 1, 0, 0}},
      {"first IFD past the largest file", 4, {0, 0, 0, 0x07}},
      {"no entries", 308, {0, 0}},
      {"thousands of entries", 308, {0x30, 0x75}},
      {"unknown field type", 308 + 2 + 2, {99, 0}},
  };
  EXPECT_EQ(run_handler(format_tif, good).extension, "tif");
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_tif, patched(good, c.offset, c.value)).end, END_REFUSED) << c.what;
}

} // namespace
