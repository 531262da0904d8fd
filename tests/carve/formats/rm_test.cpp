// RealMedia: the header fields, the chunk walk that ends after the last known chunk (also across a
// block boundary inside a chunk header), a broken chunk size, and RealAudio's version checks.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// A chunk of the given total size: id, size, version 0, then filler.
bytes chunk(const char *id, uint32_t size) {
  bytes c = bytes_of(std::string(id, 4)) + be32(size) + be16(0);
  c.resize(size, 0x47);
  return c;
}

bytes file_header(uint16_t version = 0, uint32_t file_version = 0, uint32_t headers = 5) {
  return bytes_of(".RMF") + be32(18) + be16(version) + be32(file_version) + be32(headers);
}

// .RMF, PROP, two MDPR, CONT, DATA, INDX: 1745 bytes.
bytes movie() {
  return file_header() + chunk("PROP", 50) + chunk("MDPR", 120) + chunk("MDPR", 117) + chunk("CONT", 40) +
         chunk("DATA", 1380) + chunk("INDX", 20);
}

TEST(RmWalk, EndsAfterTheLastKnownChunk) {
  const bytes m = movie();
  ASSERT_EQ(m.size(), 1745u);
  // 8 is the smallest block for the walk; 12 and 20 split chunk headers between blocks.
  for (unsigned bs : {8u, 12u, 20u, 512u, 4096u})
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_rm, m, {.blocksize = bs, .fill = fill});
      EXPECT_EQ(o.extension, "rm");
      EXPECT_EQ(o.length, m.size()) << bs << " fill " << fill;
      EXPECT_EQ(o.end, END_STOP) << bs << " " << harness_end_name(o.end);
    }
  // Metadata closing the file is part of it.
  const bytes tagged = m + chunk("RMMD", 64);
  EXPECT_EQ(run_handler(format_rm, tagged, {.fill = FILL_RANDOM}).length, tagged.size());
}

TEST(RmWalk, DamageAndShortBlocks) {
  const bytes m = movie();
  // A chunk size below its own header breaks the walk.
  const handler_outcome broken = run_handler(format_rm, patched(m, 18 + 50 + 4, be32(6)));
  EXPECT_EQ(broken.end, END_ERROR);
  // A live recording's packets without a size: whole blocks from there on.
  const handler_outcome live = run_handler(format_rm, patched(m, 345 + 4, be32(0)), {.fill_length = 4000});
  EXPECT_EQ(live.end, END_OUT_OF_DATA);
  EXPECT_EQ(live.length, live.size);
  // Cut inside DATA: the walk trusts the chunk size and stops at its declared end.
  const handler_outcome cut = run_handler(format_rm, truncated(m, 600));
  EXPECT_EQ(cut.end, END_STOP);
  EXPECT_EQ(cut.length, 1725u);
  // Blocks too small for a chunk header: no walk, the candidate runs on.
  const handler_outcome tiny = run_handler(format_rm, m, {.blocksize = 4, .fill_length = 4000});
  EXPECT_EQ(tiny.extension, "rm");
  EXPECT_EQ(tiny.end, END_OUT_OF_DATA);
  EXPECT_EQ(tiny.length, tiny.size);
}

TEST(RmHeader, FieldsRefuse) {
  const bytes body = chunk("PROP", 50);
  struct header_case {
    const char *what;
    bytes file;
    bool accepted;
  };
  const header_case cases[] = {
      {"version 1", file_header(1, 1) + body, true},
      {"version 2", file_header(2) + body, false},
      {"file version 2", file_header(0, 2) + body, false},
      {"no headers", file_header(0, 0, 0) + body, false},
      {"unknown chunk after the header", file_header() + chunk("XXXX", 50), false},
      {"a second file header", file_header() + file_header(), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_rm, c.file).end != END_REFUSED, c.accepted) << c.what;
}

TEST(RaHeader, VersionsAndTags) {
  const bytes magic = {0x2E, 0x72, 0x61, 0xFD};
  struct ra_case {
    const char *what;
    bytes file;
    bool accepted;
  };
  const ra_case cases[] = {
      {"version 3", magic + be16(3) + be16(78) + bytes(80, 1), true},
      {"version 3 with an empty header", magic + be16(3) + be16(0) + bytes(80, 1), false},
      {"version 4", magic + be16(4) + be16(0) + bytes_of(".ra4") + bytes(80, 1), true},
      {"version 5", magic + be16(5) + be16(0) + bytes_of(".ra5") + bytes(80, 1), true},
      {"version 4 with the tag of 5", magic + be16(4) + be16(0) + bytes_of(".ra5") + bytes(80, 1), false},
      {"version 4, non-zero field", magic + be16(4) + be16(1) + bytes_of(".ra4") + bytes(80, 1), false},
      {"version 6", magic + be16(6) + be16(0) + bytes_of(".ra6") + bytes(80, 1), false},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_ra, c.file);
    EXPECT_EQ(o.end != END_REFUSED, c.accepted) << c.what;
    if (c.accepted) {
      EXPECT_EQ(o.extension, "ra") << c.what;
    }
  }
}

} // namespace
