// The ZIP handler over real archives (tests/samples/zip, made by zip, Python's zipfile and
// LibreOffice): the extension rules and refusals, and the exact length that
// the walk over the archive's records gives at both block sizes, from the header check's window or
// from the data check; truncated and damaged archives fall back to whole blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "carve/formats/file_zip.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"
#include "jpeg_builder.h"
#include "support/fixtures.h"

namespace {

struct zip_case {
  const char *sample;
  const char *extension;
};

const zip_case zip_cases[] = {
    {"zip/plain.zip", "zip"},           // zip -X -9
    {"zip/streamed.zip", "zip"},        // zip to a pipe: data descriptors, zero sizes in the local headers
    {"zip/streamed64.zip", "zip"},      // zip - - from stdin: Zip64 extra fields, descriptors, end record
    {"zip/streamed_py.zip", "zip"},     // Python's zipfile on a pipe: descriptors with their signature
    {"zip/zip64.zip", "zip"},           // zip -fz: Zip64 extra fields, Zip64 end record and locator
    {"zip/photo.zip", "zip"},           // a stored JPEG; a local header at 512
    {"zip/book.epub", "sxw"},           // "application/epub+zip": a 20-byte media type not in the table
    {"zip/macrolog.zip", "zip"},        // first entry macrolog_1.mac
    {"zip/report.odt", "odt"},          // LibreOffice
    {"zip/budget.ods", "ods"},          // LibreOffice
    {"zip/report.docx", "zip"},         // LibreOffice writes "_rels/.rels" first
    {"zip/budget.xlsx", "zip"},         // LibreOffice writes "_rels/.rels" first
    {"zip/ct_report.docx", "docx"},     // "[Content_Types].xml" first, "word/" in the window
    {"zip/ct_budget.xlsx", "xlsx"},     // "[Content_Types].xml" first, "xl/" in the first 2000 bytes
    {"zip/ct_slides.pptx", "pptx"},     // "[Content_Types].xml" first, "ppt/" in the window
    {"zip/big.zip.xz", "zip"},          // 150 KB: the data check ends the walk
    {"zip/big_streamed.zip.xz", "zip"}, // 150 KB streamed: the descriptor is found by the data check
};

TEST(ZipHandler, RealArchivesExactLengthAtBothBlockSizes) {
  for (const zip_case &c : zip_cases) {
    const bytes s = load_sample(c.sample);
    ASSERT_FALSE(s.empty()) << c.sample;
    for (unsigned bs : {512u, 4096u}) {
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_zip, s, {.blocksize = bs, .fill = fill});
        const std::string what = std::string(c.sample) + " bs " + std::to_string(bs) + " fill " + std::to_string(fill);
        EXPECT_EQ(o.format, "zip") << what;
        EXPECT_EQ(o.extension, c.extension) << what;
        EXPECT_EQ(o.end, END_STOP) << what << ": " << harness_end_name(o.end);
        EXPECT_EQ(o.length, s.size()) << what;
        EXPECT_EQ(o.size, round_up(s.size(), bs)) << what;
      }
    }
  }
}

struct followed {
  int end = 0; // DATA_STOP, DATA_ERROR, or 0 when the data ran out
  uint64_t length = 0;
};

// The header check over a window of only `window` bytes, then the data check block by block as the
// carving pass gives it (previous block, newest block), over the file and `after`.
followed follow(const bytes &file, unsigned window, unsigned bs, const bytes &after = {}) {
  bytes all = file;
  all.insert(all.end(), after.begin(), after.end());
  all.resize(round_up(all.size(), bs) + 65536, 0);
  carve_record_t none{};
  reset_carve_record(&none);
  carve_record_t rec{};
  reset_carve_record(&rec);
  rec.blocksize = bs;
  followed out;
  if (header_check_zip(all.data(), window, 0, &none, &rec) == 0)
    return out;
  bytes buf(2 * bs, 0);
  for (uint64_t off = 0; off + bs <= all.size(); off += bs) {
    std::memmove(buf.data(), buf.data() + bs, bs);
    std::memcpy(buf.data() + bs, all.data() + off, bs);
    const int res = rec.data_check != nullptr ? rec.data_check(buf.data(), 2 * bs, &rec) : DATA_CONTINUE;
    rec.size += bs;
    if (res != DATA_CONTINUE) {
      out.end = res;
      break;
    }
  }
  out.length = rec.expected_size != 0 ? rec.expected_size : rec.size;
  return out;
}

TEST(ZipHandler, DataCheckTakesUpTheWalkWhereverTheWindowEnds) {
  for (const zip_case &c : zip_cases) {
    const bytes s = load_sample(c.sample);
    for (unsigned bs : {512u, 4096u}) {
      for (unsigned window = 32; window < 4096 && window < s.size() + 64; window += 37) {
        const followed f = follow(s, window, bs);
        EXPECT_EQ(f.end, DATA_STOP) << c.sample << " bs " << bs << " window " << window;
        EXPECT_EQ(f.length, s.size()) << c.sample << " bs " << bs << " window " << window;
      }
    }
  }
}

// A carve record of the given format and extension, as the file being carved.
struct current_file {
  format_stats_t stats;
  carve_record_t rec{};
  current_file(const format_descriptor_t *format, const char *extension) : stats{0, 0, format} {
    reset_carve_record(&rec);
    rec.stats = &stats;
    rec.extension = extension;
    rec.blocksize = 512;
  }
};

TEST(ZipHandler, LaterLocalHeadersOfTheSameArchiveDoNotStartCandidates) {
  const bytes photo = load_sample("zip/photo.zip");
  ASSERT_EQ(read_le32(photo.data(), 512), 0x04034B50u); // photo.jpg's local header at a block start
  // Only the ZIP format registered: the header at 512 is refused while the archive is carved.
  const handler_outcome o = run_handler(format_zip, photo);
  EXPECT_EQ(o.end, END_STOP) << harness_end_name(o.end);
  EXPECT_EQ(o.length, photo.size());
  // The header check at that block: refused during carving, accepted during block-size detection.
  const current_file zip(&format_zip, "zip");
  const bytes rest(photo.begin() + 512, photo.end());
  EXPECT_EQ(run_handler(format_zip, rest, {.current = &zip.rec}).end, END_REFUSED);
  EXPECT_NE(run_handler(format_zip, rest, {.safe_header_only = 1, .current = &zip.rec}).end, END_REFUSED);
  // The whole pass finds one archive.
  bytes image(64 * 1024, 0);
  std::copy(photo.begin(), photo.end(), image.begin() + 8192);
  const auto found = carve_image_bytes(image, 512, {&format_zip});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].start, 8192u);
  EXPECT_EQ(found[0].length, photo.size());
}

TEST(ZipHandler, ArchiveAfterABrokenOneStartsItsOwnCandidate) {
  // The first 4096 bytes of a document (its walk breaks where random bytes follow), then whole
  // archives at block starts: each is found with its length instead of being swallowed.
  const bytes docx = load_sample("zip/ct_report.docx");
  const bytes plain = load_sample("zip/plain.zip");
  bytes image(64 * 1024, 0);
  std::copy(docx.begin(), docx.begin() + 2048, image.begin() + 4096);
  for (size_t i = 4096 + 2048; i < 4096 + 4096 + 512; i++)
    image[i] = (uint8_t)(i * 2654435761u >> 13);
  std::copy(plain.begin(), plain.end(), image.begin() + 8704);
  std::copy(docx.begin(), docx.end(), image.begin() + 16384);
  const auto found = carve_image_bytes(image, 512, {&format_zip});
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].start, 4096u);
  EXPECT_EQ(found[0].length, 8704u - 4096u); // whole blocks up to the next archive
  EXPECT_EQ(found[1].start, 8704u);
  EXPECT_EQ(found[1].length, plain.size());
  EXPECT_EQ(found[2].start, 16384u);
  EXPECT_EQ(found[2].length, docx.size());
  // While the walk is intact, a local header at a block start is still refused.
  const current_file zip(&format_zip, "zip");
  EXPECT_EQ(run_handler(format_zip, plain, {.current = &zip.rec}).end, END_REFUSED);
}

TEST(ZipHandler, StoredJpegAtABlockStartEndsTheArchive) {
  const bytes photo = load_sample("zip/photo.zip");
  const uint32_t jpeg_length = read_le32(photo.data(), 512 + 18);
  ASSERT_EQ(photo[1024], 0xFF);
  // 512-byte blocks: the JPEG's header at 1024 ends the archive's candidate (its blocks stop there);
  // the archive's length was read in the header check's window, so the export still writes it whole.
  const handler_outcome o = run_handler(format_zip, photo, {.formats = {&format_zip, &format_jpg}});
  EXPECT_EQ(o.end, END_NEXT_HEADER) << harness_end_name(o.end);
  EXPECT_EQ(o.next_header, 1024u);
  EXPECT_EQ(o.size, 1024u);
  EXPECT_EQ(o.length, photo.size());
  bytes image(64 * 1024, 0);
  std::copy(photo.begin(), photo.end(), image.begin() + 8192);
  const auto found = carve_image_bytes(image, 512, {&format_zip, &format_jpg});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].start, 8192u);
  EXPECT_EQ(found[0].extension, "zip");
  EXPECT_EQ(found[1].start, 8192u + 1024);
  EXPECT_EQ(found[1].extension, "jpg");
  EXPECT_EQ(found[1].length, jpeg_length);
  // 4096-byte blocks: the picture does not start a block; the archive runs to its end.
  const handler_outcome o4 = run_handler(format_zip, photo, {.blocksize = 4096, .formats = {&format_zip, &format_jpg}});
  EXPECT_EQ(o4.end, END_STOP) << harness_end_name(o4.end);
  EXPECT_EQ(o4.length, photo.size());
}

TEST(ZipHandler, MacroLogInsideAnOle2DocumentDoesNotStartACandidate) {
  const bytes macrolog = load_sample("zip/macrolog.zip");
  for (const char *ext : {"doc", "psmodel"}) {
    const current_file doc(&format_doc, ext);
    EXPECT_EQ(run_handler(format_zip, macrolog, {.current = &doc.rec}).end, END_REFUSED) << ext;
  }
  // Another OLE2 extension, or another first entry: accepted.
  const current_file xls(&format_doc, "xls");
  EXPECT_EQ(run_handler(format_zip, macrolog, {.current = &xls.rec}).extension, "zip");
  const current_file doc(&format_doc, "doc");
  EXPECT_EQ(run_handler(format_zip, load_sample("zip/plain.zip"), {.current = &doc.rec}).extension, "zip");
}

TEST(ZipHandler, MediaTypesOfTheMimetypeEntry) {
  const bytes epub = load_sample("zip/book.epub");
  ASSERT_EQ(std::string(epub.begin() + 38, epub.begin() + 58), "application/epub+zip");
  // A 20-byte media type that begins with "application/x-krita": "kra".
  const handler_outcome kra = run_handler(format_zip, patched(epub, 38, bytes_of("application/x-kritaX")));
  EXPECT_EQ(kra.extension, "kra");
  EXPECT_EQ(kra.length, epub.size());
  // The OpenDocument text type with the length field one short: no row matches; "sxw".
  const bytes odt = load_sample("zip/report.odt");
  EXPECT_EQ(run_handler(format_zip, patched(odt, 18, {38, 0, 0, 0})).extension, "sxw");
}

TEST(ZipHandler, SplitArchiveMarker) {
  const bytes plain = load_sample("zip/plain.zip");
  const bytes split = bytes_of("PK00") + plain;
  const handler_outcome o = run_handler(format_zip, split);
  EXPECT_EQ(o.extension, "zip");
  EXPECT_EQ(o.end, END_STOP) << harness_end_name(o.end);
  EXPECT_EQ(o.length, split.size());
  // Accepted at once, without the refusals of a plain local header.
  const current_file zip(&format_zip, "zip");
  EXPECT_EQ(run_handler(format_zip, split, {.current = &zip.rec}).extension, "zip");
  EXPECT_EQ(run_handler(format_zip, bytes_of("PK00PK\x05\x06")).end, END_REFUSED);
}

// No expected size: the candidate takes whole blocks until the data run out.
void expect_fallback(const bytes &damaged, const std::string &what) {
  for (unsigned bs : {512u, 4096u}) {
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_zip, damaged, {.blocksize = bs, .fill = fill});
      EXPECT_EQ(o.end, END_OUT_OF_DATA) << what << " bs " << bs << ": " << harness_end_name(o.end);
      EXPECT_EQ(o.length, o.size) << what << " bs " << bs;
      EXPECT_EQ(o.size, round_up(damaged.size() + 65536, bs)) << what << " bs " << bs;
    }
  }
}

uint64_t end_record(const bytes &zip) { return zip.size() - 22; } // the samples have no comment
uint64_t central_directory(const bytes &zip) { return read_le32(zip.data(), end_record(zip) + 16); }

TEST(ZipHandler, TruncatedArchivesKeepTheFallback) {
  for (const char *name : {"zip/plain.zip", "zip/streamed.zip", "zip/streamed64.zip", "zip/report.odt",
                           "zip/big.zip.xz", "zip/big_streamed.zip.xz"}) {
    const bytes s = load_sample(name);
    expect_fallback(truncated(s, end_record(s)), std::string(name) + " without its end record");
    expect_fallback(truncated(s, central_directory(s) + 20), std::string(name) + " cut in its central directory");
    expect_fallback(truncated(s, s.size() / 2), std::string(name) + " cut in half");
  }
}

TEST(ZipHandler, DamagedArchivesKeepTheFallback) {
  for (const char *name : {"zip/plain.zip", "zip/streamed.zip", "zip/streamed_py.zip", "zip/ct_report.docx",
                           "zip/big.zip.xz", "zip/big_streamed.zip.xz"}) {
    const bytes s = load_sample(name);
    const uint64_t cd = central_directory(s);
    expect_fallback(patched(s, cd, bytes_of("XXXX")), std::string(name) + " central directory signature");
    expect_fallback(patched(s, end_record(s) + 10, {0x7F, 0x00}), std::string(name) + " end record's entry count");
    // The second entry's local header (its offset from the second central directory entry).
    const uint64_t second_cd =
        cd + 46 + read_le16(s.data(), cd + 28) + read_le16(s.data(), cd + 30) + read_le16(s.data(), cd + 32);
    const uint64_t second_local = read_le32(s.data(), second_cd + 42);
    expect_fallback(patched(s, second_local, bytes_of("XXXX")), std::string(name) + " second local header");
  }
}

TEST(ZipHandler, WholePassFindsEachArchiveWithItsLength) {
  struct placed {
    const char *sample;
    const char *extension;
    uint64_t offset;
  };
  const placed layout[] = {
      {"zip/plain.zip", "zip", 4096},
      {"zip/streamed.zip", "zip", 8192},
      {"zip/report.odt", "odt", 16384},
      {"zip/ct_report.docx", "docx", 32768},
      {"zip/big_streamed.zip.xz", "zip", 40960},
      {"zip/streamed64.zip", "zip", 196608},
      {"zip/ct_budget.xlsx", "xlsx", 200704},
      {"zip/big.zip.xz", "zip", 212992},
      {"zip/zip64.zip", "zip", 368640},
  };
  bytes image(512 * 1024, 0);
  std::vector<size_t> lengths;
  for (const placed &p : layout) {
    const bytes s = load_sample(p.sample);
    std::copy(s.begin(), s.end(), image.begin() + (long)p.offset);
    lengths.push_back(s.size());
  }
  for (unsigned bs : {512u, 4096u}) {
    const auto found = carve_image_bytes(image, bs, {&format_zip, &format_jpg});
    ASSERT_EQ(found.size(), std::size(layout)) << bs;
    for (size_t i = 0; i < std::size(layout); i++) {
      EXPECT_EQ(found[i].start, layout[i].offset) << layout[i].sample << " bs " << bs;
      EXPECT_EQ(found[i].length, lengths[i]) << layout[i].sample << " bs " << bs;
      EXPECT_EQ(found[i].extension, layout[i].extension) << layout[i].sample << " bs " << bs;
    }
  }
}

// The deep stage over the shared images, all formats enabled: every archive and Office Open XML
// document the manifest expects to be carved comes out byte-exact, also those that follow a
// fragmented archive (whose walk breaks at its fragment's end).
void expect_fixture_archives(const std::string &name) {
  REQUIRE_FIXTURE(image_path, name);
  const Json::Value manifest = fixture_manifest_json(name);
  ASSERT_FALSE(manifest.isNull());
  const bytes image = read_file_bytes(image_path);
  const auto found = carve_image_bytes(image, 512);
  unsigned checked = 0;
  for (const auto &f : manifest["files"]) {
    const std::string type = f["type"].asString();
    if ((type != "zip" && type != "docx" && type != "xlsx" && type != "pptx" && type != "odt") ||
        !f["carve_expected"].asBool())
      continue;
    const std::string path = f["path"].asString();
    const uint64_t offset = f["offsets"][0]["offset"].asUInt64();
    const carved_candidate *hit = nullptr;
    for (const carved_candidate &c : found)
      if (c.start == offset && c.length != 0)
        hit = &c;
    ASSERT_NE(hit, nullptr) << path << " at " << offset << " was not carved";
    EXPECT_EQ(hit->length, f["size"].asUInt64()) << path;
    if (hit->length <= image.size() - offset) {
      EXPECT_EQ(sha256_bytes(image.data() + offset, hit->length), f["sha256"].asString()) << path;
    }
    checked++;
  }
  EXPECT_GT(checked, 0u);
}

TEST(ZipFixture, RawCarveArchivesByteExact) { expect_fixture_archives("raw-carve"); }

TEST(ZipFixture, FormattedArchivesByteExact) { expect_fixture_archives("formatted"); }

} // namespace
