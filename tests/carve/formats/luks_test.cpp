// Volume headers without a length: LUKS (versions 1 and 2), HFS+/HFSX, encrypted sparse images.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// Pads with zeros up to n bytes. A text of n or more bytes would be cut and left without a closing
// zero.
bytes field(const std::string &s, size_t n) {
  bytes b = bytes_of(s);
  b.resize(n, 0);
  return b;
}

const bytes luks_magic = {'L', 'U', 'K', 'S', 0xBA, 0xBE};

// The cipher name is at offset 8, the mode at 40, the hash at 72, the payload offset at 104 and
// the key size at 108. The refusal cases patch these offsets, so a change of field widths here
// must be carried over to them.
bytes luks1() {
  bytes h = luks_magic + be16(1) + field("aes", 32) + field("xts-plain64", 32) + field("sha256", 32) + be32(4096) +
            be32(64);
  h.resize(4096, 0x9D);
  return h;
}

// Offset 8 holds a 64-bit header size here, where version 1 has its cipher name. The refused 20000
// is not a power of two, unlike 16384.
bytes luks2() {
  bytes h = luks_magic + be16(2) + be64(16384) + be64(1) + field("", 48) + field("sha256", 32);
  h.resize(4096, 0x7B);
  return h;
}

// The 36 zero bytes put the block size at offset 40, the total blocks at 44 and the free blocks at
// 48. Patching the free count to 30000 therefore exceeds the total of 25600.
bytes hfs_plus() {
  bytes h = bytes{'H', '+', 0, 4} + bytes(36, 0) + be32(4096) + be32(25600) + be32(20000);
  h.resize(1024, 0);
  return h;
}

// The version sits at offset 8 and the IV size at 12, both big-endian.
bytes sparse() {
  bytes h = bytes_of("encrcdsa") + be32(2) + be32(16);
  h.resize(4096, 0x31);
  return h;
}

TEST(VolumeHeaders, AcceptedWithoutALengthOrRefused) {
  struct header_case {
    const char *what;
    const format_descriptor_t *format;
    bytes file;
    const char *extension; // "" refused
  };
  const header_case cases[] = {
      {"LUKS 1", &format_luks, luks1(), "luks"},
      {"LUKS 2", &format_luks, luks2(), "luks"},
      {"LUKS 3", &format_luks, patched(luks1(), 6, be16(3)), ""},
      {"LUKS 1 key of 0 bytes", &format_luks, patched(luks1(), 108, be32(0)), ""},
      {"LUKS 1 cipher name not ended", &format_luks, patched(luks1(), 8, bytes(32, 'a')), ""},
      {"LUKS 1 binary cipher mode", &format_luks, patched(luks1(), 40, {0x01}), ""},
      {"LUKS 2 header of 20000 bytes", &format_luks, patched(luks2(), 8, be64(20000)), ""},
      {"HFS+", &format_hfsp, hfs_plus(), "hfsp"},
      {"HFSX", &format_hfsp, patched(hfs_plus(), 0, bytes{'H', 'X', 0, 5}), "hfsp"},
      {"HFS+ block size 1000", &format_hfsp, patched(hfs_plus(), 40, be32(1000)), ""},
      {"HFS+ more free than total", &format_hfsp, patched(hfs_plus(), 48, be32(30000)), ""},
      {"sparse image", &format_sparseimage, sparse(), "sparseimage"},
      {"sparse image version 1", &format_sparseimage, patched(sparse(), 8, be32(1)), ""},
      {"sparse image IV of 0 bytes", &format_sparseimage, patched(sparse(), 12, be32(0)), ""},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(*c.format, c.file, {.blocksize = 512, .fill_length = 0});
    EXPECT_EQ(o.extension, c.extension) << c.what;
    if (o.extension != "") {
      // With no fill after the data, a candidate without a known end takes everything there is:
      // 4096 bytes for LUKS and the sparse image, 1024 for HFS+.
      EXPECT_EQ(o.length, c.format == &format_hfsp ? 1024u : c.file.size()) << c.what;
    }
  }
}

} // namespace
