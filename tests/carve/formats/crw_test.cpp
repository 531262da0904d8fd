// The members recognised by their header alone (no length, or a length only when the whole file
// is in view): Canon CRW, DICOM, Olympus dictation, Diablo II saves, colour books, Canon catalogues
// and the members known by their signature only.
#include <gtest/gtest.h>

#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

bytes padded_to(bytes b, size_t n, uint8_t v = 0x3C) {
  b.resize(n, v);
  return b;
}

// A CRW header: byte order, header length 26, "HEAPCCDR", version 1.2, reserved.
bytes crw_file(bool little) {
  const bytes order = little ? bytes_of("II") : bytes_of("MM");
  const bytes length = little ? le32(26) : be32(26);
  const bytes version = little ? le32(0x00010002) : be32(0x00010002);
  return padded_to(order + length + bytes_of("HEAPCCDR") + version + bytes(8, 0), 3000);
}

// A DICOM file: preamble, "DICM", the group length element (value 30) and the next group 2 element.
bytes dicom_file() {
  return padded_to(bytes(128, 0) + bytes_of("DICM") + bytes{2, 0, 0, 0} + bytes_of("UL") + bytes{4, 0} + le32(30) +
                       bytes{2, 0, 1, 0} + bytes_of("OB"),
                   2000);
}

// A dictation header: version byte and letters, author, then the start and end of the recording.
bytes dictation_file(uint8_t version, const char *letters) {
  bytes b = bytes{version} + bytes_of(letters) + bytes(8, 0) + bytes_of("AUTHOR") + bytes(20, 0);
  b.resize(38, 0);
  return padded_to(b + bytes_of("230415103000") + bytes_of("230415103512"), 4096, 0xFF);
}

// The checksum of a save: rotated left one bit, plus each byte, the checksum field as zero.
uint32_t save_checksum(const bytes &b) {
  uint32_t sum = 0;
  for (size_t i = 0; i < b.size(); i++)
    sum = ((sum << 1) | (sum >> 31)) + ((i >= 12 && i < 16) ? 0 : b[i]);
  return sum;
}

bytes save_file() {
  bytes b = padded_to(bytes{0x55, 0xAA, 0x55, 0xAA, 0x60, 0, 0, 0} + le32(1000) + le32(0) + le32(0) +
                          padded_to(bytes_of("Tal-Rasha"), 16, 0),
                      1000);
  write_le32(b.data(), 12, save_checksum(b));
  return b;
}

bytes utf16_string(const std::string &s) {
  bytes b = be32((uint32_t)s.size());
  for (char c : s)
    b = b + bytes{0, (uint8_t)c};
  return b;
}

// A colour book of two RGB colours, ending with its spot mark.
bytes colour_book() {
  bytes b = bytes_of("8BCB") + be16(1) + be16(3000) + utf16_string("$$$/Book") + utf16_string("") +
            utf16_string(" C") + utf16_string("") + be16(2) + be16(6) + be16(0) + be16(0);
  for (const char *name : {"Red", "Green"})
    b = b + utf16_string(name) + bytes_of("ABC123") + bytes{10, 20, 30};
  return b + bytes_of("spflspot");
}

TEST(HeaderOnly, KnownLengthsAndExtensions) {
  struct case_t {
    const char *what;
    const format_descriptor_t *format;
    bytes file;
    const char *extension;
    uint64_t length; // 0: runs to the end of the data
    int end;
  };
  const case_t cases[] = {
      {"CRW little-endian", &format_crw, crw_file(true), "crw", 0, END_OUT_OF_DATA},
      {"CRW big-endian", &format_crw, crw_file(false), "crw", 0, END_OUT_OF_DATA},
      {"DICOM", &format_dcm, dicom_file(), "dcm", 0, END_OUT_OF_DATA},
      {"DSS", &format_dss, dictation_file(2, "dss"), "dss", 0, END_OUT_OF_DATA},
      {"DSS Pro", &format_ds2, dictation_file(3, "ds2"), "ds2", 0, END_OUT_OF_DATA},
      {"Diablo II save", &format_d2s, save_file(), "d2s", 1000, END_STOP},
      {"colour book", &format_acb, colour_book(), "acb", colour_book().size(), END_STOP},
  };
  for (const case_t &c : cases)
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(*c.format, c.file, {.fill = fill, .fill_length = 2048});
      EXPECT_EQ(o.extension, c.extension) << c.what;
      EXPECT_EQ(o.end, c.end) << c.what << " " << harness_end_name(o.end);
      if (c.length != 0) {
        EXPECT_EQ(o.length, c.length) << c.what;
      }
    }
}

TEST(HeaderOnly, DictationStartIsTheModificationTimeAndTheHeaderItsLeastSize) {
  const handler_outcome dss = run_handler(format_dss, dictation_file(2, "dss"));
  EXPECT_EQ(dss.mtime, local_time_of(2023, 4, 15, 10, 30, 0));
  EXPECT_EQ(dss.min_size, 1024u);
  EXPECT_EQ(run_handler(format_ds2, dictation_file(3, "ds2")).min_size, 1536u);
}

TEST(HeaderOnly, SaveWithAWrongChecksumHasNoLength) {
  const bytes save = patched(save_file(), 500, {0x01});
  const handler_outcome o = run_handler(format_d2s, save, {.fill_length = 2048});
  EXPECT_EQ(o.extension, "d2s");
  EXPECT_EQ(o.end, END_OUT_OF_DATA);
  EXPECT_EQ(o.min_size, 765u);
}

TEST(HeaderOnly, ColourBookBeyondTheBufferHasNoLength) {
  bytes book = colour_book();
  write_be16(book.data(), 8 + 4 + 16 + 4 + 4 + 4 + 4 + 0, 40000); // 40000 colours
  const handler_outcome o = run_handler(format_acb, book, {.fill_length = 2048});
  EXPECT_EQ(o.extension, "acb");
  EXPECT_EQ(o.end, END_OUT_OF_DATA);
}

TEST(HeaderOnly, RefusesADamagedHeader) {
  struct refusal {
    const char *what;
    const format_descriptor_t *format;
    bytes file;
    size_t offset;
    bytes value;
  };
  const refusal cases[] = {
      {"TIFF, not CRW", &format_crw, crw_file(true), 2, bytes{0x2A, 0, 8, 0, 0, 0}},
      {"CRW header length 8", &format_crw, crw_file(true), 2, le32(8)},
      {"CRW big-endian header length in the wrong order", &format_crw, crw_file(false), 2, le32(26)},
      {"DICOM group length element of 2 bytes", &format_dcm, dicom_file(), 138, {2}},
      {"DICOM next element of group 8", &format_dcm, dicom_file(), 144, {8}},
      {"DICOM group length 0", &format_dcm, dicom_file(), 140, le32(0)},
      {"DSS start month 13", &format_dss, dictation_file(2, "dss"), 40, bytes_of("13")},
      {"DSS end time not digits", &format_dss, dictation_file(2, "dss"), 55, bytes_of("x")},
      {"DSS Pro start hour 24", &format_ds2, dictation_file(3, "ds2"), 44, bytes_of("24")},
      {"save size 700", &format_d2s, save_file(), 8, le32(700)},
      {"save name starting with a digit", &format_d2s, save_file(), 20, bytes_of("1")},
      {"save name with text after its end", &format_d2s, save_file(), 34, bytes_of("x")},
      {"colour book title of 70000 characters", &format_acb, colour_book(), 8, be32(70000)},
  };
  for (const refusal &c : cases) {
    ASSERT_NE(run_handler(*c.format, c.file).end, END_REFUSED) << c.what;
    EXPECT_EQ(run_handler(*c.format, patched(c.file, c.offset, c.value)).end, END_REFUSED) << c.what;
  }
}

// The members known by their signature only: the signature at its offset gives the extension.
TEST(SignatureOnly, SignatureGivesTheExtension) {
  struct case_t {
    const format_descriptor_t *format;
    size_t offset;
    bytes signature;
    const char *extension;
  };
  const case_t cases[] = {
      {&format_cam, 0, {0x07, 0x20, 0x4D, 0x4D}, "cam"},
      {&format_ari, 0, bytes_of("ARRI") + bytes{0x12, 0x34, 0x56, 0x78, 0x00, 0x10, 0x00, 0x00}, "ari"},
      {&format_ado, 44, bytes{0x05} + bytes_of("Black") + bytes{0, 0}, "ado"},
      {&format_asl, 0, bytes{0x00, 0x02} + bytes_of("8BSL") + bytes{0x00, 0x03, 0x00}, "asl"},
      {&format_cdt, 12, bytes_of("CONCEPT"), "cdt"},
      {&format_dsc, 588, bytes_of("MLT"), "dsc"},
      {&format_fh5, 0, bytes_of("AGD1") + bytes{0xBE, 0xB8, 0xBB, 0xCE}, "fh5"},
      {&format_ctg, 0, bytes_of("B:\\DCIM\\"), "ctg"},
  };
  for (const case_t &c : cases) {
    const bytes file = patched(bytes(1024, 0x20), c.offset, c.signature);
    const handler_outcome o = run_handler(*c.format, file, {.fill_length = 1024});
    EXPECT_EQ(o.extension, c.extension);
    EXPECT_EQ(o.format, c.format->extension);
  }
  EXPECT_EQ(run_handler(format_ari, patched(bytes(8192, 1), 0, bytes_of("ARRI") +
                                                                   bytes{0x12, 0x34, 0x56, 0x78, 0x00, 0x10, 0x00, 0x00}))
                .min_size,
            4096u);
  EXPECT_EQ(run_handler(format_ctg, patched(bytes(1024, 0x20), 0, bytes_of("7:\\DCIM\\"))).end, END_REFUSED);
}

// CRW and TIFF share "II" and "MM" at offset 0; CRW registers first, so a TIFF reaches the TIFF
// check only because the CRW check refuses it, and a CRW never reaches the TIFF check.
TEST(SharedSignatures, CrwAndTiffEachWinTheirOwnFiles) {
  const std::vector<const format_descriptor_t *> both = {&format_crw, &format_tif};
  for (const char *sample : {"raster/strips.tif", "raster/single-msb.tif"}) {
    const handler_outcome o = run_handler(format_crw, load_sample(sample), {.formats = both});
    EXPECT_EQ(o.format, "tif") << sample;
  }
  for (bool little : {true, false}) {
    const handler_outcome o = run_handler(format_crw, crw_file(little), {.formats = both});
    EXPECT_EQ(o.format, "crw") << little;
  }
}

} // namespace
