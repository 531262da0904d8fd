// The OLE2 handler over documents written by LibreOffice (tests/samples/ole2) and over compound
// documents built here from the published layout (version 4 with 4096-byte sectors, DIFAT chains,
// tables placed beyond the header check's window): the header rules and extensions, and the exact length the sector allocation table gives at both block sizes;
// truncated and damaged documents fall back to whole blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>

#include "carve/formats/file_doc.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"
#include "jpeg_builder.h"
#include "support/fixtures.h"

namespace {

constexpr uint32_t FREESECT = 0xFFFFFFFF;
constexpr uint32_t ENDOFCHAIN = 0xFFFFFFFE;
constexpr uint32_t FATSECT = 0xFFFFFFFD;
constexpr uint32_t DIFSECT = 0xFFFFFFFC;

// A compound document as [MS-CFB] lays it out: header, FAT sectors, DIFAT sectors, one directory
// sector, and data sectors chained in runs. Every sector below `sectors` is in use, so the file is
// (sectors + 1) << shift bytes long.
struct ole_layout {
  unsigned version = 3;
  uint32_t sectors = 8;
  std::vector<std::string> names = {"Root Entry"}; // directory entries in order
  uint32_t fat_sectors = 0;                        // 0: as many as the sectors need
  std::vector<uint32_t> fat_at = {};               // FAT sector numbers (default: the first free ones)
  std::vector<uint32_t> difat_at = {};             // DIFAT sector numbers (default: the first free ones)
  std::string text = {};                           // 8-bit text at the start of the first data sector
};

void put_name(bytes &b, size_t at, const std::string &name) {
  for (size_t i = 0; i < name.size(); i++)
    b[at + 2 * i] = (uint8_t)name[i];
  write_le16(b.data(), at + 64, (uint16_t)(2 * (name.size() + 1)));
}

bytes build_ole(const ole_layout &l) {
  const unsigned shift = l.version == 4 ? 12 : 9;
  const size_t sector_size = size_t{1} << shift;
  const uint32_t per_fat = (uint32_t)(sector_size / 4);
  const uint32_t fat_sectors = l.fat_sectors != 0 ? l.fat_sectors : (l.sectors + per_fat - 1) / per_fat;
  const uint32_t difat_sectors = fat_sectors > 109 ? (fat_sectors - 109 + per_fat - 2) / (per_fat - 1) : 0;
  std::set<uint32_t> taken;
  auto first_free = [&]() {
    uint32_t s = 0;
    while (taken.count(s) != 0)
      s++;
    taken.insert(s);
    return s;
  };
  for (uint32_t s : l.fat_at)
    taken.insert(s);
  for (uint32_t s : l.difat_at)
    taken.insert(s);
  std::vector<uint32_t> fat = l.fat_at, difat = l.difat_at;
  while (fat.size() < fat_sectors)
    fat.push_back(first_free());
  while (difat.size() < difat_sectors)
    difat.push_back(first_free());
  const uint32_t dir = first_free();
  const uint32_t first_data = first_free();
  taken.erase(first_data);

  uint32_t last = l.sectors;
  for (uint32_t s : taken)
    last = std::max(last, s + 1);
  bytes b(((size_t)last + 1) * sector_size, 0);
  auto sector = [&](uint32_t n) { return (n + 1) * sector_size; };
  // Header.
  const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(b.data(), signature, 8);
  write_le16(b.data(), 24, 0x3E);
  write_le16(b.data(), 26, (uint16_t)l.version);
  write_le16(b.data(), 28, 0xFFFE);
  write_le16(b.data(), 30, (uint16_t)shift);
  write_le16(b.data(), 32, 6);
  write_le32(b.data(), 40, l.version == 4 ? 1 : 0);
  write_le32(b.data(), 44, fat_sectors);
  write_le32(b.data(), 48, dir);
  write_le32(b.data(), 56, 4096);
  write_le32(b.data(), 60, ENDOFCHAIN);
  write_le32(b.data(), 68, difat.empty() ? ENDOFCHAIN : difat[0]);
  write_le32(b.data(), 72, difat_sectors);
  for (uint32_t i = 0; i < 109; i++)
    write_le32(b.data(), 76 + 4 * i, i < fat_sectors ? fat[i] : FREESECT);
  // DIFAT sectors: per_fat - 1 entries, then the next DIFAT sector.
  for (uint32_t d = 0; d < difat_sectors; d++) {
    for (uint32_t i = 0; i < per_fat - 1; i++) {
      const uint64_t k = 109 + (uint64_t)d * (per_fat - 1) + i;
      write_le32(b.data(), sector(difat[d]) + 4 * i, k < fat_sectors ? fat[k] : FREESECT);
    }
    write_le32(b.data(), sector(difat[d]) + 4 * (per_fat - 1), d + 1 < difat_sectors ? difat[d + 1] : ENDOFCHAIN);
  }
  // The allocation table: special sectors, the directory, data in runs of up to 8 sectors.
  std::vector<uint32_t> next(fat_sectors * (size_t)per_fat, FREESECT);
  const std::set<uint32_t> fat_set(fat.begin(), fat.end()), difat_set(difat.begin(), difat.end());
  auto plain = [&](uint32_t s) {
    return s < l.sectors && fat_set.count(s) == 0 && difat_set.count(s) == 0 && s != dir;
  };
  for (uint32_t s = 0; s < l.sectors; s++) {
    if (fat_set.count(s) != 0)
      next[s] = FATSECT;
    else if (difat_set.count(s) != 0)
      next[s] = DIFSECT;
    else if (s == dir)
      next[s] = ENDOFCHAIN;
    else
      next[s] = (s % 8 != 7 && plain(s + 1)) ? s + 1 : ENDOFCHAIN;
  }
  for (uint32_t k = 0; k < fat_sectors; k++)
    for (uint32_t i = 0; i < per_fat; i++)
      write_le32(b.data(), sector(fat[k]) + 4 * i, next[(size_t)k * per_fat + i]);
  // Directory: the named entries (root, then streams), the rest unused.
  for (size_t e = 0; e < l.names.size(); e++) {
    const size_t at = sector(dir) + 128 * e;
    put_name(b, at, l.names[e]);
    b[at + 66] = e == 0 ? 5 : 2;
    write_le32(b.data(), at + 68, FREESECT);
    write_le32(b.data(), at + 72, FREESECT);
    write_le32(b.data(), at + 76, FREESECT);
  }
  if (!l.text.empty())
    std::memcpy(b.data() + sector(first_data), l.text.data(), l.text.size());
  return b;
}

int ole_version(const bytes &b) { return read_le16(b.data(), 26); }

struct ole_case {
  const char *sample;
  const char *extension;
};

const ole_case ole_cases[] = {
    {"ole2/report.doc", "doc"},    // LibreOffice Writer, MS Word 97: no entry of the table, no text
    {"ole2/budget.xls", "xls"},    // LibreOffice Calc: the "Workbook" entry
    {"ole2/slides.ppt.xz", "ppt"}, // LibreOffice Impress: directory chain beyond the first FAT sector; "Power"
};

TEST(Ole2Handler, LibreOfficeDocumentsExactLengthAtBothBlockSizes) {
  for (const ole_case &c : ole_cases) {
    const bytes s = load_sample(c.sample);
    ASSERT_FALSE(s.empty()) << c.sample;
    for (unsigned bs : {512u, 4096u}) {
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_doc, s, {.blocksize = bs, .fill = fill});
        const std::string what = std::string(c.sample) + " bs " + std::to_string(bs) + " fill " + std::to_string(fill);
        EXPECT_EQ(o.format, "doc") << what;
        EXPECT_EQ(o.extension, c.extension) << what;
        EXPECT_EQ(o.end, END_STOP) << what << ": " << harness_end_name(o.end);
        EXPECT_EQ(o.length, s.size()) << what;
        EXPECT_EQ(o.size, round_up(s.size(), bs)) << what;
      }
    }
  }
}

// The slides' last FAT sector lies beyond the header check's window: the data check reads it.
TEST(Ole2Handler, LastFatSectorBeyondTheWindowIsReadByTheDataCheck) {
  const bytes ppt = load_sample("ole2/slides.ppt.xz");
  const uint32_t fat_sectors = read_le32(ppt.data(), 44);
  const uint32_t last_fat = read_le32(ppt.data(), 76 + 4 * (fat_sectors - 1));
  ASSERT_GT((uint64_t)(last_fat + 1) << 9, 65536u);
  // A document built the same way: its FAT sectors 1 to 7 at sectors 200 to 206.
  ole_layout l;
  l.sectors = 1000;
  l.fat_at = {0, 200, 201, 202, 203, 204, 205, 206};
  const bytes built = build_ole(l);
  for (unsigned bs : {512u, 4096u}) {
    const handler_outcome o = run_handler(format_doc, built, {.blocksize = bs, .fill = FILL_RANDOM});
    EXPECT_EQ(o.end, END_STOP) << bs << ": " << harness_end_name(o.end);
    EXPECT_EQ(o.length, built.size()) << bs;
  }
}

TEST(Ole2Handler, Version4DocumentsWith4096ByteSectors) {
  ole_layout l;
  l.version = 4;
  l.sectors = 6;
  l.names = {"Root Entry", "Workbook"};
  const bytes v4 = build_ole(l);
  ASSERT_EQ(v4.size(), 7u * 4096);
  for (unsigned bs : {512u, 4096u}) {
    const handler_outcome o = run_handler(format_doc, v4, {.blocksize = bs, .fill = FILL_RANDOM});
    EXPECT_EQ(o.extension, "xls") << bs;
    EXPECT_EQ(o.end, END_STOP) << bs << ": " << harness_end_name(o.end);
    EXPECT_EQ(o.length, v4.size()) << bs;
  }
  // Larger, its last FAT sector beyond the window: 3000 sectors, FAT sectors at 20 to 22.
  l.sectors = 3000;
  l.fat_at = {0, 20, 21};
  const bytes big = build_ole(l);
  for (unsigned bs : {512u, 4096u}) {
    const handler_outcome o = run_handler(format_doc, big, {.blocksize = bs});
    EXPECT_EQ(o.end, END_STOP) << bs << ": " << harness_end_name(o.end);
    EXPECT_EQ(o.length, big.size()) << bs;
  }
  // Only the first four entries of a directory sector are examined.
  ole_layout five;
  five.version = 4;
  five.names = {"Root Entry", "A", "B", "C", "Workbook"};
  EXPECT_EQ(run_handler(format_doc, build_ole(five)).extension, "doc");
}

TEST(Ole2Handler, HeaderRules) {
  const bytes v3 = build_ole({});
  const bytes v4 = build_ole({.version = 4});
  EXPECT_EQ(run_handler(format_doc, v3).extension, "doc");
  EXPECT_EQ(run_handler(format_doc, v4).extension, "doc");
  auto refused = [](const bytes &b) { return run_handler(format_doc, b).end == END_REFUSED; };
  EXPECT_TRUE(refused(patched(v3, 30, {12, 0})));        // version 3 with sector shift 12
  EXPECT_TRUE(refused(patched(v4, 30, {9, 0})));         // version 4 with sector shift 9
  EXPECT_TRUE(refused(patched(v3, 26, {5, 0})));         // major version 5
  EXPECT_TRUE(refused(patched(v3, 28, {0xFF, 0xFE})));   // byte order
  EXPECT_TRUE(refused(patched(v3, 32, {7, 0})));         // mini-sector shift
  EXPECT_TRUE(refused(patched(v3, 34, {1, 0})));         // reserved
  EXPECT_TRUE(refused(patched(v3, 36, {0, 0, 1, 0})));   // reserved
  EXPECT_TRUE(refused(patched(v3, 40, {1, 0, 0, 0})));   // version 3 with directory sectors
  EXPECT_TRUE(refused(patched(v4, 40, {0, 0, 0, 0})));   // version 4 without
  EXPECT_TRUE(refused(patched(v3, 44, {0, 0, 0, 0})));   // no FAT sector
  EXPECT_TRUE(refused(patched(v3, 72, {51, 0, 0, 0})));  // 51 DIFAT sectors
  EXPECT_TRUE(refused(patched(v3, 44, {110, 0, 0, 0}))); // 110 FAT sectors, no DIFAT sector
  EXPECT_TRUE(refused(patched(v3, 0, {0xD1})));          // signature
  EXPECT_EQ(ole_version(v3), 3);
  EXPECT_EQ(ole_version(v4), 4);
}

TEST(Ole2Handler, ExtensionsFromDirectoryEntriesAndText) {
  struct named_case {
    std::vector<std::string> names;
    std::string text;
    const char *extension;
  };
  const named_case cases[] = {
      {{"Root Entry", "Workbook"}, "", "xls"},
      {{"Root Entry", "1", "2"}, "", "db"}, // a thumbnail cache
      {{"Root Entry", "1", "Catalog"}, "", "db"},
      {{"Root Entry", "1", "3"}, "", "doc"},
      {{"Root Entry", "StarDrawDocument3"}, "", "sda"},
      {{"Root Entry", "StarDrawDocument3"}, "StarImpress", "sdd"},
      {{"Root Entry", "CONTENTS"}, "", "wps"},
      {{"Root Entry", "CONTENTS"}, "Microsoft Publisher", "pub"},
      {{"Root Entry", "PowerPoint Document"}, "", "ppt"},
      {{"Root Entry", "Workbook", "PowerPoint Document"}, "", "ppt"}, // returned at once, xls is kept
      {{"Root Entry", "Dgn"}, "", "dgn"},
      {{"Root Entry", "VisioDocument"}, "", "vsd"},
      {{"Root Entry", "__nameid_version1.0"}, "", "msg"},
      {{"Root Entry", "WordDocument", "1Table"}, "WordDocument", "doc"}, // the plain-text search
      {{"Root Entry", "Contents"}, "Workbook WordDocument", "doc"},      // the first text of the table wins
      {{"Root Entry", "Contents"}, "StarCalc", "sdc"},
      {{"Root Entry", "Contents"}, "MS PowerPoint 97", "ppt"},
      {{"Root Entry", "Contents"}, "MetaStock", "mws"},
      {{"Root Entry", "Contents"}, "", "doc"},
  };
  for (const named_case &c : cases) {
    for (unsigned version : {3u, 4u}) {
      ole_layout l;
      l.version = version;
      l.names = c.names;
      l.text = c.text;
      const bytes b = build_ole(l);
      const handler_outcome o = run_handler(format_doc, b);
      EXPECT_EQ(o.extension, c.extension) << c.names[1] << " / " << c.text << " v" << version;
      EXPECT_EQ(o.length, b.size()) << c.names[1] << " v" << version;
    }
  }
  // The text search reads the whole window, also what follows the document: report.doc (no entry of
  // the table, no text of its own) followed by a workbook whose text holds "Book".
  const bytes doc = load_sample("ole2/report.doc");
  bytes doc_then_xls = doc;
  doc_then_xls.resize(12288, 0);
  doc_then_xls = doc_then_xls + load_sample("ole2/budget.xls");
  const handler_outcome o = run_handler(format_doc, doc_then_xls);
  EXPECT_EQ(o.extension, "xls");
  EXPECT_EQ(o.length, doc.size());
}

TEST(Ole2Handler, LastFatSectorFoundThroughTheDifatChain) {
  // 111 FAT sectors: the last two are named by the DIFAT sector, not by the header.
  ole_layout l;
  l.sectors = 110 * 128 + 20;
  const bytes inside = build_ole(l); // FAT, DIFAT and directory in the first 64 KiB
  ASSERT_EQ(read_le32(inside.data(), 72), 1u);
  for (unsigned bs : {512u, 4096u}) {
    const handler_outcome o = run_handler(format_doc, inside, {.blocksize = bs});
    EXPECT_EQ(o.end, END_STOP) << bs << ": " << harness_end_name(o.end);
    EXPECT_EQ(o.length, inside.size()) << bs;
  }
  // The DIFAT sector and the last FAT sectors near the end: read by the data check, in that order.
  std::vector<uint32_t> fat;
  for (uint32_t k = 0; k < 109; k++)
    fat.push_back(k);
  fat.push_back(14001);
  fat.push_back(14002);
  l.fat_at = fat;
  l.difat_at = {14000};
  const bytes late = build_ole(l);
  for (unsigned bs : {512u, 4096u}) {
    const handler_outcome o = run_handler(format_doc, late, {.blocksize = bs});
    EXPECT_EQ(o.end, END_STOP) << bs << ": " << harness_end_name(o.end);
    EXPECT_EQ(o.length, late.size()) << bs;
  }
  // The last FAT sector before the DIFAT sector that names it: passed already, the fallback.
  fat.back() = 13990;
  l.fat_at = fat;
  l.difat_at = {14002};
  const bytes passed = build_ole(l);
  const handler_outcome o = run_handler(format_doc, passed);
  EXPECT_EQ(o.end, END_OUT_OF_DATA) << harness_end_name(o.end);
  EXPECT_EQ(o.length, o.size);
}

TEST(Ole2Handler, WhollyFreeLastFatSector) {
  // Two FAT sectors, the second describing only free sectors: the first one gives the size.
  ole_layout l;
  l.sectors = 100;
  l.fat_sectors = 2;
  l.fat_at = {0, 5};
  const bytes b = build_ole(l);
  const handler_outcome o = run_handler(format_doc, b);
  EXPECT_EQ(o.end, END_STOP) << harness_end_name(o.end);
  EXPECT_EQ(o.length, b.size());
  // The same beyond the window, where the header is no longer in view: the fallback.
  l.sectors = 7 * 128 - 6;
  l.fat_sectors = 8;
  l.fat_at = {0, 200, 201, 202, 203, 204, 205, 206};
  const bytes far = build_ole(l);
  const handler_outcome f = run_handler(format_doc, far);
  EXPECT_EQ(f.end, END_OUT_OF_DATA) << harness_end_name(f.end);
  EXPECT_EQ(f.length, f.size);
}

// No expected size: the candidate takes whole blocks until the data run out.
void expect_fallback(const bytes &damaged, const std::string &what) {
  for (unsigned bs : {512u, 4096u}) {
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_doc, damaged, {.blocksize = bs, .fill = fill});
      EXPECT_NE(o.end, END_REFUSED) << what;
      EXPECT_EQ(o.end, END_OUT_OF_DATA) << what << " bs " << bs << ": " << harness_end_name(o.end);
      EXPECT_EQ(o.length, o.size) << what << " bs " << bs;
      EXPECT_EQ(o.size, round_up(damaged.size() + 65536, bs)) << what << " bs " << bs;
    }
  }
}

TEST(Ole2Handler, TruncatedDocumentsKeepTheFallback) {
  const bytes ppt = load_sample("ole2/slides.ppt.xz");
  // Cut before its last FAT sector: zeros or random bytes where the table should be.
  expect_fallback(truncated(ppt, 60000), "slides.ppt cut at 60000");
  expect_fallback(truncated(ppt, 68608 + 100), "slides.ppt cut in its last FAT sector");
  // Cut after the table: the table still gives the whole length.
  const bytes doc = load_sample("ole2/report.doc");
  const handler_outcome o = run_handler(format_doc, truncated(doc, 4000));
  EXPECT_EQ(o.end, END_STOP) << harness_end_name(o.end);
  EXPECT_EQ(o.length, doc.size());
}

TEST(Ole2Handler, DamagedTablesKeepTheFallback) {
  const bytes doc = load_sample("ole2/report.doc");
  const bytes xls = load_sample("ole2/budget.xls");
  ASSERT_EQ(read_le32(doc.data(), 76), 0u); // the FAT sector at 512
  expect_fallback(patched(doc, 512, bytes(512, 0)), "report.doc, FAT sector zeroed");
  expect_fallback(patched(xls, 512, bytes(512, 0x5A)), "budget.xls, FAT sector overwritten");
  expect_fallback(patched(doc, 76, {0xFE, 0xFF, 0xFF, 0xFF}), "report.doc, DIFAT entry 0 end of chain");
  expect_fallback(patched(xls, 512 + 4 * 7, {0x00, 0x00, 0x10, 0x00}), "budget.xls, FAT entry beyond the table");
  // A FAT whose last entry in use would end before the FAT sector itself.
  ole_layout l;
  l.sectors = 20;
  l.fat_at = {30};
  const bytes b = build_ole(l);
  ASSERT_EQ(b.size(), 32u * 512);
  expect_fallback(b, "FAT sector beyond the sectors it marks");
}

TEST(Ole2Handler, OtherHeaderAtABlockStartEndsTheDocument) {
  // A picture at a sector start of a document whose table lies beyond the window: the candidate ends
  // at the picture before its size is known.
  ole_layout l;
  l.sectors = 1000;
  l.fat_at = {0, 200, 201, 202, 203, 204, 205, 206};
  const bytes pic = baseline(entropy_fill(2000));
  const bytes b = patched(build_ole(l), 101 * 512, pic);
  const handler_outcome o = run_handler(format_doc, b, {.formats = {&format_doc, &format_jpg}});
  EXPECT_EQ(o.end, END_NEXT_HEADER) << harness_end_name(o.end);
  EXPECT_EQ(o.next_header, 101u * 512);
  EXPECT_EQ(o.length, 101u * 512);
}

TEST(Ole2Handler, WholePassFindsEachDocumentWithItsLength) {
  ole_layout l4;
  l4.version = 4;
  l4.sectors = 40;
  l4.names = {"Root Entry", "PowerPoint Document"};
  struct placed {
    bytes data;
    const char *extension;
    uint64_t offset;
  };
  // The text search reads the whole 64 KiB window: report.doc, which has neither a table entry nor
  // a text of its own, is placed where no other document follows within 64 KiB.
  const std::vector<placed> layout = {
      {load_sample("ole2/budget.xls"), "xls", 4096},
      {load_sample("ole2/slides.ppt.xz"), "ppt", 24576},
      {build_ole(l4), "ppt", 487424},
      {load_sample("ole2/report.doc"), "doc", 720896},
  };
  bytes image(1024 * 1024, 0);
  for (const placed &p : layout)
    std::copy(p.data.begin(), p.data.end(), image.begin() + (long)p.offset);
  for (unsigned bs : {512u, 4096u}) {
    const auto found = carve_image_bytes(image, bs, {&format_doc});
    ASSERT_EQ(found.size(), layout.size()) << bs;
    for (size_t i = 0; i < layout.size(); i++) {
      EXPECT_EQ(found[i].start, layout[i].offset) << i << " bs " << bs;
      EXPECT_EQ(found[i].length, layout[i].data.size()) << i << " bs " << bs;
      EXPECT_EQ(found[i].extension, layout[i].extension) << i << " bs " << bs;
    }
  }
}

// The deep stage over the shared images, all formats enabled: every OLE2 document the manifest
// expects to be carved comes out byte-exact.
void expect_fixture_documents(const std::string &name) {
  REQUIRE_FIXTURE(image_path, name);
  const Json::Value manifest = fixture_manifest_json(name);
  ASSERT_FALSE(manifest.isNull());
  const bytes image = read_file_bytes(image_path);
  const auto found = carve_image_bytes(image, 512);
  unsigned checked = 0;
  for (const auto &f : manifest["files"]) {
    const std::string type = f["type"].asString();
    if ((type != "doc" && type != "xls" && type != "ppt") || !f["carve_expected"].asBool())
      continue;
    const uint64_t offset = f["offsets"][0]["offset"].asUInt64();
    const carved_candidate *hit = nullptr;
    for (const carved_candidate &c : found)
      if (c.start == offset && c.length != 0)
        hit = &c;
    ASSERT_NE(hit, nullptr) << f["path"].asString() << " at " << offset << " was not carved";
    EXPECT_EQ(hit->length, f["size"].asUInt64()) << f["path"].asString();
    if (hit->length <= image.size() - offset) {
      EXPECT_EQ(sha256_bytes(image.data() + offset, hit->length), f["sha256"].asString()) << f["path"].asString();
    }
    checked++;
  }
  EXPECT_GT(checked, 0u);
}

TEST(Ole2Fixture, RawCarveDocumentsByteExact) { expect_fixture_documents("raw-carve"); }

TEST(Ole2Fixture, FormattedDocumentsByteExact) { expect_fixture_documents("formatted"); }

} // namespace
