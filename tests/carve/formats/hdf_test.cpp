// HDF4 handler: the descriptor blocks give the furthest element, which ends the file.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

bytes dd(uint16_t tag, uint32_t offset, uint32_t length) { return be16(tag) + be16(1) + be32(offset) + be32(length); }

const bytes magic = {0x0E, 0x03, 0x13, 0x01};

TEST(HdfHeader, LengthFromTheFurthestElement) {
  // Block 1 at 4: three descriptors (one unused), next block at 2000; block 2: one descriptor.
  bytes file = magic + be16(3) + be32(2000) + dd(30, 46, 92) + dd(1, 0, 0) + dd(720, 138, 1500);
  file.resize(2000, 0x77);
  file = file + be16(1) + be32(0) + dd(702, 2018, 5000);
  file.resize(7018, 0x66);
  const handler_outcome o = run_handler(format_hdf, file, {.blocksize = 512, .fill = FILL_RANDOM});
  EXPECT_EQ(o.extension, "hdf");
  EXPECT_EQ(o.length, 7018u);
  EXPECT_EQ(o.end, END_STOP);

  struct header_case {
    const char *what;
    bytes file;
    const char *extension;
  };
  const header_case cases[] = {
      {"no descriptors", patched(file, 4, be16(0)), ""},
      {"next block inside the first", patched(file, 6, be32(20)), ""},
      {"element beyond 2 GiB", patched(file, 10 + 24 + 4, be32(0x7FFFFFF0)), ""},
      {"element at offset 2", patched(file, 10 + 4, be32(2)), ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_hdf, c.file).extension, c.extension) << c.what;
  // A chain that leaves the header's buffer: accepted without a length.
  const handler_outcome far = run_handler(format_hdf, patched(file, 6, be32(200000)), {.fill_length = 0});
  EXPECT_EQ(far.extension, "hdf");
  EXPECT_EQ(far.end, END_OUT_OF_DATA);
}

} // namespace
