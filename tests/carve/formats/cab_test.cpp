// Cabinet handler: the length from the cabinet size field, the time of the first file, and the
// version and size rules.
#include <gtest/gtest.h>

#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

TEST(Cabinet, LengthComesFromTheCabinetSize) {
  const bytes sample = load_sample("archives/notes.cab");
  // The expected lengths below rest on this: the size field at 8 covers the whole sample, with
  // nothing after the cabinet.
  ASSERT_EQ(read_le32(sample.data(), 8), sample.size());
  struct length_case {
    const char *what;
    bytes file;
    int fill;
    uint64_t length;
  };
  // The cut file still expects the full length, because the length is read from the header and the
  // fill stands in for the lost bytes. Size 36 is the lower limit; 35 is refused in
  // RefusedHeaders.
  const length_case cases[] = {
      {"gcab sample, zeros after", sample, FILL_ZEROS, sample.size()},
      {"gcab sample, random bytes after", sample, FILL_RANDOM, sample.size()},
      {"cut short", truncated(sample, 900), FILL_RANDOM, sample.size()},
      {"smallest size", patched(sample, 8, le32(36)), FILL_ZEROS, 36},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u}) {
      const handler_outcome o = run_handler(format_cab, c.file, {.blocksize = bs, .fill = c.fill});
      EXPECT_EQ(o.extension, "cab") << c.what;
      EXPECT_EQ(o.length, c.length) << c.what << " " << bs;
      EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs;
    }
}

TEST(Cabinet, TimeOfTheFirstFile) {
  const bytes sample = load_sample("archives/notes.cab");
  // make.sh dates the files 2023-04-15 09:30:12.
  EXPECT_EQ(run_handler(format_cab, sample).mtime, local_time_of(2023, 4, 15, 9, 30, 12));
  // A first file entry pointing beyond the window gives no time.
  EXPECT_EQ(run_handler(format_cab, patched(sample, 16, le32(0x7FFFFFF0))).mtime, 0);
}

TEST(Cabinet, RefusedHeaders) {
  const bytes sample = load_sample("archives/notes.cab");
  struct refusal_case {
    const char *what;
    bytes file;
  };
  // The minor version is at 24 and the major at 25, so {0x02, 0x01} reads as 1.2.
  const refusal_case cases[] = {
      {"version 1.2", patched(sample, 24, {0x02, 0x01})},
      {"version 3.1 (bytes swapped)", patched(sample, 24, {0x01, 0x03})},
      {"size below the fixed header", patched(sample, 8, le32(35))},
      {"random bytes after the magic", bytes_of("MSCF") + bytes{0x3D, 0x81, 0x0C, 0xE2, 0x17, 0x9A, 0x44, 0x01}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_cab, c.file).end, END_REFUSED) << c.what;
}

} // namespace
