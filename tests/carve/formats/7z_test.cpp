// 7z handler: the archive's length from its signature header (32 + next-header offset + size), the
// header fields that refuse a block, and the raw-carve fixture's 7z and bzip2 files carved
// byte-exact.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"
#include "support/fixtures.h"

namespace {

// A signature header with the given version and next-header position, then filler.
bytes sevenzip_header(uint8_t major, uint64_t next_offset, uint64_t next_size, size_t filler = 200) {
  bytes b = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, major, 4};
  b.resize(32, 0);
  write_le64(b.data(), 12, next_offset);
  write_le64(b.data(), 20, next_size);
  b.resize(32 + filler, 0x5A);
  return b;
}

TEST(SevenZip, SampleExactLengthWithAnyFill) {
  const bytes sample = load_sample("archives/notes.7z");
  ASSERT_GT(sample.size(), 1000u);
  for (unsigned bs : {512u, 4096u})
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_7z, sample, {.blocksize = bs, .fill = fill});
      EXPECT_EQ(o.extension, "7z");
      EXPECT_EQ(o.length, sample.size()) << bs << " fill " << fill;
      EXPECT_EQ(o.end, END_STOP) << bs << " " << harness_end_name(o.end);
    }
}

TEST(SevenZip, LengthComesFromTheStartHeader) {
  const bytes sample = load_sample("archives/notes.7z");
  struct length_case {
    const char *what;
    bytes file;
    uint64_t length;
  };
  const length_case cases[] = {
      // A cut archive still claims its full length: the candidate takes the blocks that follow.
      {"cut short", truncated(sample, 700), sample.size()},
      {"next header far away", sevenzip_header(0, 100000, 300), 100332},
      {"next header right after the signature header", sevenzip_header(0, 0, 90), 122},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u}) {
      const handler_outcome o = run_handler(format_7z, c.file, {.blocksize = bs, .fill_length = 120000});
      EXPECT_EQ(o.length, c.length) << c.what << " " << bs;
      EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs;
    }
}

TEST(SevenZip, RefusedHeaders) {
  const bytes sample = load_sample("archives/notes.7z");
  struct refusal_case {
    const char *what;
    bytes file;
  };
  const refusal_case cases[] = {
      {"major version 1", patched(sample, 6, {1})},
      {"empty next header", patched(sample, 20, le64(0))},
      {"sizes that wrap around", sevenzip_header(0, UINT64_MAX - 40, 20)},
      {"random bytes after the magic", bytes{'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0x93, 0x11, 0xF0, 0x2C}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_7z, c.file).end, END_REFUSED) << c.what;
}

// The 7z and bzip2 files of the shared images (the fixture types of these handlers) that the
// manifests expect to be carved, carved with every format enabled, come out at their offsets with
// their exact lengths and contents.
void expect_fixture_archives(const std::string &name, unsigned expected) {
  REQUIRE_FIXTURE(image_path, name);
  const Json::Value manifest = fixture_manifest_json(name);
  ASSERT_FALSE(manifest.isNull());
  const bytes image = read_file_bytes(image_path);
  const auto found = carve_image_bytes(image, 512);
  unsigned checked = 0;
  for (const auto &f : manifest["files"]) {
    const std::string type = f["type"].asString();
    if ((type != "7z" && type != "bz2") || !f["carve_expected"].asBool())
      continue;
    const uint64_t offset = f["offsets"][0]["offset"].asUInt64();
    const carved_candidate *hit = nullptr;
    for (const carved_candidate &c : found)
      if (c.start == offset)
        hit = &c;
    ASSERT_NE(hit, nullptr) << f["path"].asString();
    EXPECT_EQ(hit->extension, type);
    ASSERT_EQ(hit->length, f["size"].asUInt64()) << f["path"].asString();
    EXPECT_EQ(sha256_bytes(image.data() + offset, hit->length), f["sha256"].asString()) << f["path"].asString();
    checked++;
  }
  EXPECT_EQ(checked, expected);
}

TEST(SevenZip, RawCarveFixtureArchivesByteExact) { expect_fixture_archives("raw-carve", 2); }

TEST(SevenZip, FormattedFixtureArchiveByteExact) { expect_fixture_archives("formatted", 1); }

} // namespace
