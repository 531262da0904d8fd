// OneNote handler: the length from the expected-file-length field of the section header, and the
// refusal of headers whose format GUID or zero legacy GUID is damaged.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// A section of the given length: its 1024-byte header, then file data.
bytes section(uint64_t declared, size_t length) {
  bytes s = {0xE4, 0x52, 0x5C, 0x7B, 0x8C, 0xD8, 0xA7, 0x4D, 0xAE, 0xB1, 0x53, 0x78, 0xD0, 0x29, 0x96, 0xD3};
  s = s + bytes(16, 0x5E) + bytes(16, 0) +
      bytes{0x3F, 0xDD, 0x9A, 0x10, 0x1B, 0x91, 0xF5, 0x49, 0xA5, 0xD0, 0x17, 0x91, 0xED, 0xC8, 0xAE, 0xD8};
  s.resize(196, 0x2A);
  s = s + le64(declared);
  s.resize(length, 0x17);
  return s;
}

TEST(OneHeader, LengthFromTheHeader) {
  struct length_case {
    const char *what;
    bytes file;
    uint64_t length;
    int end;
  };
  const length_case cases[] = {
      {"whole section", section(9000, 9000), 9000, END_STOP},
      {"section cut short", section(9000, 3000), 9000, END_STOP},
      // A length below the header's own is not one: the candidate runs on.
      {"length field below 1024", section(100, 3000), 0, END_OUT_OF_DATA},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u}) {
      const handler_outcome o = run_handler(format_one, c.file, {.blocksize = bs, .fill = FILL_RANDOM});
      EXPECT_EQ(o.extension, "one") << c.what;
      if (c.length != 0) {
        EXPECT_EQ(o.length, c.length) << c.what << " bs " << bs;
      }
      EXPECT_EQ(o.end, c.end) << c.what;
    }
}

TEST(OneHeader, DamagedGuidsAreRefused) {
  const bytes s = section(9000, 9000);
  EXPECT_EQ(run_handler(format_one, patched(s, 40, {1})).end, END_REFUSED) << "legacy version GUID not zero";
  EXPECT_EQ(run_handler(format_one, patched(s, 50, {0})).end, END_REFUSED) << "file format GUID";
}

} // namespace
