// ASF handler: wma and wmv by their stream types, the exact length from the file properties object,
// the creation time, and the refusals of a header object with too few or too small objects.
#include <gtest/gtest.h>

#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"
#include "support/log_capture.h"

namespace {

// In the wma sample the file properties object is the first object of the header (at 30).
constexpr size_t file_properties = 30;

TEST(AsfSamples, ExtensionByStreamTypeAndExactLength) {
  struct sample_case {
    const char *path;
    const char *extension;
  };
  const sample_case cases[] = {{"pictures/tone.wma", "wma"}, {"pictures/clip.wmv", "wmv"}};
  for (const auto &c : cases) {
    const bytes sample = load_sample(c.path);
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_asf, sample, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, c.extension) << c.path;
        EXPECT_EQ(o.length, sample.size()) << c.path << " " << bs;
        EXPECT_EQ(o.end, END_STOP) << c.path;
      }
  }
}

TEST(AsfHeader, CreationTimeBecomesTheModificationTime) {
  bytes wma = load_sample("pictures/tone.wma");
  ASSERT_EQ(read_le32(wma.data(), file_properties), 0x8CABDCA1U);
  // 2020-01-01 00:00:00 UTC as a FILETIME.
  write_le64(wma.data(), file_properties + 48, (11644473600ULL + 1577836800ULL) * 10000000ULL);
  EXPECT_EQ(run_handler(format_asf, wma).mtime, 1577836800);
}

TEST(AsfHeader, BroadcastStreamHasNoLength) {
  bytes wma = load_sample("pictures/tone.wma");
  wma[file_properties + 88] |= 1;
  const handler_outcome o = run_handler(format_asf, wma, {.fill_length = 4096});
  EXPECT_EQ(o.extension, "wma");
  EXPECT_EQ(o.end, END_OUT_OF_DATA);
  EXPECT_EQ(o.length, o.size);
}

TEST(AsfHeader, RefusesAHeaderObjectWithTooFewOrTooSmallObjects) {
  const bytes wma = load_sample("pictures/tone.wma");
  ASSERT_EQ(read_le32(wma.data(), 24), 4U);
  // Three objects only.
  EXPECT_EQ(run_handler(format_asf, patched(wma, 24, {3, 0, 0, 0})).end, END_REFUSED);
  // Reserved byte 2 not 2.
  EXPECT_EQ(run_handler(format_asf, patched(wma, 29, {0})).end, END_REFUSED);
  // The first object claims 23 bytes: refused with the log line.
  {
    log_capture log(LOG_ALL_LEVELS);
    EXPECT_EQ(run_handler(format_asf, patched(wma, file_properties + 16, {23, 0, 0, 0, 0, 0, 0, 0})).end,
              END_REFUSED);
    EXPECT_TRUE(log.has("header_check_asf object_size too small 23\n")) << log.str();
  }
  // The second object is the one that is too small.
  const uint64_t first = read_le64(wma.data(), file_properties + 16);
  EXPECT_EQ(run_handler(format_asf, patched(wma, file_properties + first + 16, {0, 0, 0, 0, 0, 0, 0, 0})).end,
            END_REFUSED);
  // An object reaching past the header object.
  EXPECT_EQ(run_handler(format_asf, patched(wma, file_properties + 16, {0xFF, 0xFF, 0, 0})).end, END_REFUSED);
}

} // namespace
