// Matroska / WebM handler: the EBML header that must be followed by a Segment, the extension from
// the document type, and the length from the Segment size.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// An EBML element with a one-byte size (data below 127 bytes).
bytes element(const bytes &id, const bytes &data) { return id + bytes{(uint8_t)(0x80 | data.size())} + data; }

const bytes ebml_id = {0x1A, 0x45, 0xDF, 0xA3};
const bytes segment_id = {0x18, 0x53, 0x80, 0x67};
const bytes doctype_id = {0x42, 0x82};
const bytes version_id = {0x42, 0x86};

bytes ebml_header(const std::string &doctype) {
  return element(ebml_id, element(version_id, {0x01}) + element(doctype_id, bytes_of(doctype)));
}

// A Segment with an 8-byte size field.
bytes segment(uint64_t size, size_t body) {
  bytes s = segment_id + bytes{0x01};
  for (int i = 6; i >= 0; i--)
    s.push_back((uint8_t)(size >> (8 * i)));
  return s + bytes(body, 0x33);
}

TEST(MkvSamples, LengthIsTheSegmentEnd) {
  struct sample_case {
    const char *path;
    const char *extension;
  };
  const sample_case cases[] = {
      {"audio-video/clip.mkv", "mkv"},
      {"audio-video/clip.webm", "webm"},
  };
  for (const auto &c : cases) {
    const bytes file = load_sample(c.path);
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_mkv, file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, c.extension) << c.path;
        EXPECT_EQ(o.length, file.size()) << c.path << " " << bs;
        EXPECT_EQ(o.end, END_STOP) << c.path << " " << harness_end_name(o.end);
      }
  }
}

TEST(MkvHeader, DocumentTypeAndSegment) {
  const bytes all_ones = segment_id + bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF} + bytes(100, 0x33);
  struct header_case {
    const char *what;
    bytes file;
    const char *extension; // nullptr: refused
    uint64_t length;       // 0: no length known, the candidate runs on
  };
  const header_case cases[] = {
      {"matroska", ebml_header("matroska") + segment(3000, 3000), "mkv", 20 + 12 + 3000},
      {"webm", ebml_header("webm") + segment(3000, 3000), "webm", 16 + 12 + 3000},
      {"another document type", ebml_header("mka") + segment(3000, 3000), "ebml", 15 + 12 + 3000},
      {"no document type", element(ebml_id, element(version_id, {0x01})) + segment(3000, 3000), "ebml", 9 + 12 + 3000},
      {"a longer type starting matroska", ebml_header("matroskax") + segment(3000, 3000), "ebml", 21 + 12 + 3000},
      {"Segment size unknown", ebml_header("matroska") + all_ones, "mkv", 0},
      {"no Segment after the header", ebml_header("matroska") + bytes{0x1F, 0x43, 0xB6, 0x75} + bytes(100, 0), nullptr,
       0},
      {"header size running past its children", patched(ebml_header("matroska") + segment(3000, 3000), 4, {0x9F}),
       nullptr, 0},
      {"a zero size byte", patched(ebml_header("matroska"), 4, {0x00}) + segment(3000, 3000), nullptr, 0},
      {"a child size past the header", patched(ebml_header("matroska") + segment(3000, 3000), 11, {0x8F}), nullptr, 0},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_mkv, c.file, {.fill_length = 8192});
    if (c.extension == nullptr) {
      EXPECT_EQ(o.end, END_REFUSED) << c.what;
      continue;
    }
    EXPECT_EQ(o.extension, c.extension) << c.what;
    if (c.length != 0) {
      EXPECT_EQ(o.length, c.length) << c.what;
      EXPECT_EQ(o.end, END_STOP) << c.what;
    } else {
      EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what;
    }
  }
}

TEST(MkvHeader, CutFileKeepsTheSegmentLength) {
  // The length comes from the header: a file cut short still reports the length it was written with.
  const bytes mkv = load_sample("audio-video/clip.mkv");
  const handler_outcome o = run_handler(format_mkv, truncated(mkv, 1000));
  EXPECT_EQ(o.length, mkv.size());
  EXPECT_EQ(o.end, END_STOP);
}

} // namespace
