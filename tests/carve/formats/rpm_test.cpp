// RPM packages: the length from the signature header's SIZE or LONGSIZE tag, the lead's fields that
// refuse a block, and the plain behaviour when no size tag is present.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

bytes lead(const std::string &name = "tiny-1.0-1", uint16_t type = 0, uint16_t signature_type = 5) {
  bytes l = {0xED, 0xAB, 0xEE, 0xDB, 0x03, 0x00};
  l = l + be16(type) + be16(1);
  bytes n(66, 0);
  std::copy(name.begin(), name.end(), n.begin());
  l = l + n + be16(1) + be16(signature_type) + bytes(16, 0);
  return l;
}

struct entry {
  uint32_t tag, type, offset, count;
};

// A header structure: magic, counts, index, store.
bytes header(const std::vector<entry> &entries, const bytes &store) {
  bytes h = {0x8E, 0xAD, 0xE8, 0x01, 0, 0, 0, 0};
  h = h + be32((uint32_t)entries.size()) + be32((uint32_t)store.size());
  for (const entry &e : entries)
    h = h + be32(e.tag) + be32(e.type) + be32(e.offset) + be32(e.count);
  return h + store;
}

bytes pad8(bytes b, size_t base) {
  while ((base + b.size()) % 8 != 0)
    b.push_back(0);
  return b;
}

// A package whose main header and payload take span bytes; the signature header states the span as
// a SIZE (32-bit) or LONGSIZE (64-bit) tag, or not at all.
bytes package(uint32_t span, int size_tag, const bytes &the_lead = lead()) {
  bytes store = {0x11, 0x22, 0x33}; // a 3-byte item first, so the size value needs alignment
  std::vector<entry> entries = {{1004, 7, 0, 3}};
  if (size_tag == 1000) {
    store.push_back(0);
    entries.push_back({1000, 4, 4, 1});
    store = store + be32(span);
  } else if (size_tag == 270) {
    store.resize(8, 0);
    entries.push_back({270, 5, 8, 1});
    store = store + be32(0) + be32(span);
  }
  const bytes sig = pad8(header(entries, store), 96);
  bytes main = header({{1000, 6, 0, 1}}, bytes_of("tiny") + bytes{0});
  main.resize(span, 0x5D); // the payload
  return the_lead + sig + main;
}

TEST(RpmSample, LengthFromTheSignatureHeader) {
  const bytes sample = load_sample("binaries/tiny.rpm");
  for (unsigned bs : {512u, 4096u})
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_rpm, sample, {.blocksize = bs, .fill = fill});
      EXPECT_EQ(o.extension, "rpm");
      EXPECT_EQ(o.length, sample.size()) << bs << " fill " << fill;
      EXPECT_EQ(o.end, END_STOP) << bs;
      EXPECT_EQ(o.mtime, 1709294400); // the main header's build time
    }
  // Cut inside the payload, the package keeps the length its header states (the main header
  // starts at 4504).
  const handler_outcome cut = run_handler(format_rpm, truncated(sample, 5000), {.fill = FILL_RANDOM});
  EXPECT_EQ(cut.length, sample.size());
  EXPECT_EQ(cut.end, END_STOP);
  // Cut inside the signature header: random bytes where the main header should start.
  EXPECT_EQ(run_handler(format_rpm, truncated(sample, 3000), {.fill = FILL_RANDOM}).end, END_REFUSED);
}

TEST(RpmBuilt, SizeTags) {
  struct tag_case {
    const char *what;
    int tag;
    uint64_t length; // 0: whole blocks
  };
  const tag_case cases[] = {
      {"SIZE", 1000, 96 + 56 + 5000},
      {"LONGSIZE", 270, 96 + 64 + 5000},
      {"no size tag", 0, 0},
  };
  for (const auto &c : cases) {
    const bytes p = package(5000, c.tag);
    if (c.length != 0) {
      ASSERT_EQ(p.size(), c.length) << c.what;
    }
    const handler_outcome o = run_handler(format_rpm, p, {.fill = FILL_RANDOM, .fill_length = 20000});
    EXPECT_EQ(o.extension, "rpm") << c.what;
    if (c.length != 0) {
      EXPECT_EQ(o.length, c.length) << c.what;
      EXPECT_EQ(o.end, END_STOP) << c.what;
    } else {
      EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what;
    }
  }
}

TEST(RpmBuilt, LeadAndHeadersRefuse) {
  const bytes good = package(5000, 1000);
  struct refusal_case {
    const char *what;
    bytes file;
  };
  const refusal_case cases[] = {
      {"package type 2", package(5000, 1000, lead("tiny", 2))},
      {"signature type 4 (old style)", package(5000, 1000, lead("tiny", 0, 4))},
      {"empty name", package(5000, 1000, lead(""))},
      {"name without its zero", package(5000, 1000, lead(std::string(66, 'a')))},
      {"control byte in the name", package(5000, 1000, lead("ti\x01ny"))},
      {"minor version 1", patched(good, 5, {1})},
      {"signature header magic", patched(good, 96, {0x8E, 0xAD, 0xE8, 0x02})},
      {"signature header without entries", patched(good, 104, be32(0))},
      {"main header missing where the signature header ends", patched(good, 96 + 56, {0, 0, 0, 0})},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_rpm, c.file).end, END_REFUSED) << c.what;
}

} // namespace

namespace {

// With every format enabled, the package in a carving pass is found with its exact length.
TEST(RpmPass, SampleAmongAllFormats) {
  const bytes sample = load_sample("binaries/tiny.rpm");
  for (unsigned bs : {512u, 4096u}) {
    const uint64_t at = 2 * 4096;
    bytes image(at, 0);
    image = image + sample;
    image.resize(round_up(image.size(), 4096) + 8192, 0);
    const auto found = carve_image_bytes(image, bs);
    ASSERT_EQ(found.size(), 1u) << bs;
    EXPECT_EQ(found[0].start, at) << bs;
    EXPECT_EQ(found[0].length, sample.size()) << bs;
    EXPECT_EQ(found[0].extension, "rpm") << bs;
  }
}

} // namespace
