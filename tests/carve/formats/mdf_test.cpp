// SQL Server handlers: the file header page that starts both data and log files, told apart by the
// file number in its page header, and refused pages that only share the first four bytes.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// The first page of file number file_id: the header page of type 15, one slot, its free space.
bytes header_page(uint16_t file_id) {
  bytes p(8192, 0);
  p[0] = 0x01;
  p[1] = 0x0F;
  p[4] = 0x00;
  p[5] = 0x02;
  p[22] = 1;
  p = patched(p, 28, le16(7000));
  p = patched(p, 30, le16(1100));
  p = patched(p, 36, le16(file_id));
  for (size_t i = 96; i < 1100; i++)
    p[i] = (uint8_t)(i * 13);
  return p;
}

TEST(MdfHeader, DataAndLogFiles) {
  // Both members registered, log first as in the enable list.
  const harness_options options = {.formats = {&format_ldf, &format_mdf}, .fill_length = 16384};
  struct file_case {
    const char *what;
    bytes file;
    const char *extension; // "" = refused by both
  };
  const file_case cases[] = {
      {"primary data file", header_page(1) + bytes(8192, 0x11), "mdf"},
      {"first log file", header_page(2) + bytes(8192, 0x22), "ldf"},
      {"secondary file", header_page(3), ""},
      {"page 5 of a data file", patched(header_page(1), 32, {5}), ""},
      {"page with a next page", patched(header_page(1), 16, {9}), ""},
      {"free data below the page header", patched(header_page(2), 30, le16(40)), ""},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_ldf, c.file, options);
    EXPECT_EQ(o.extension, c.extension) << c.what;
    if (o.end != END_REFUSED) {
      EXPECT_EQ(o.min_size, 8192u) << c.what;
    }
  }
}

} // namespace
