// IFF-like scenes whose top form is the whole file: modo ("FORM" .. "LXOB") and Maya binary
// ("FOR4" .. "Maya" "FOR4").
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

TEST(IffScenes, LengthFromTheTopForm) {
  // The form's size counts from offset 8: 4 for the type, 8 for the chunk header and 1992 of data
  // make 2004, so the file is 2012 bytes long.
  const bytes lxo = bytes_of("FORM") + be32(4 + 8 + 1992) + bytes_of("LXOBVRSN") + be32(1992) + bytes(1992, 0x3C);
  // The inner form starts at offset 12 with its size at 16, and its 3000 bytes include "HEAD".
  // Patching that size to 4000 makes the child overrun the 3012 bytes of the top form.
  const bytes mb = bytes_of("FOR4") + be32(4 + 8 + 3000) + bytes_of("MayaFOR4") + be32(3000) + bytes_of("HEAD") +
                   bytes(2996, 0x2E);
  struct file_case {
    const char *what;
    const format_descriptor_t *format;
    bytes file;
    const char *extension; // "" refused
    uint64_t length;
  };
  const file_case cases[] = {
      {"modo scene", &format_lxo, lxo, "lxo", lxo.size()},
      {"Maya scene", &format_mb, mb, "mb", mb.size()},
      {"MAYA spelling", &format_mb, patched(mb, 8, bytes_of("MAYA")), "mb", mb.size()},
      {"other IFF form", &format_lxo, patched(lxo, 8, bytes_of("AIFF")), "", 0},
      {"modo size below 12", &format_lxo, patched(lxo, 4, be32(8)), "", 0},
      {"Maya without FOR4 at 0", &format_mb, patched(mb, 0, bytes_of("FORM")), "", 0},
      {"Maya child larger than the file", &format_mb, patched(mb, 16, be32(4000)), "", 0},
  };
  for (const auto &c : cases) {
    // Random bytes follow the file, so the exact length has to come from the top form's size and
    // not from where the data stops.
    const handler_outcome o = run_handler(*c.format, c.file, {.blocksize = 512, .fill = FILL_RANDOM});
    EXPECT_EQ(o.extension, c.extension) << c.what;
    if (c.length != 0) {
      EXPECT_EQ(o.length, c.length) << c.what;
      EXPECT_EQ(o.end, END_STOP) << c.what;
    }
  }
}

} // namespace
