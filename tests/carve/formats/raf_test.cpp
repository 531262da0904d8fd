// Camera raw handlers without a TIFF magic of their own: Fujifilm (length from its three data
// pointers), JPEG XR (length from its IFD), and the members whose header gives no length
// (Panasonic, Sigma, RED, Contax, Rollei) but must refuse lookalike bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// The 42 copied bytes are the 41 characters of the literal plus its terminating zero, so the
// version digits sit at 16 to 19.
bytes raf_file() {
  bytes f(6000, 0);
  std::memcpy(f.data(), "FUJIFILMCCD-RAW 0201FF383501FinePix S5Pro", 42);
  std::memcpy(f.data() + 60, "0100", 4);
  // Big-endian offset and length pairs from byte 84 on. The three areas touch (148 + 2000 = 2148,
  // 2148 + 500 = 2648) and the last ends at 2648 + 3352 = 6000, the size of the buffer, so the
  // furthest end is the expected length.
  const uint32_t pairs[6] = {148, 2000, 2148, 500, 2648, 3352}; // JPEG, CFA header, CFA
  for (unsigned i = 0; i < 6; i++)
    write_be32(f.data(), 84 + 4 * i, pairs[i]);
  // The JPEG pointer leads here, and the handler refuses the file when this SOI marker is missing.
  f[148] = 0xFF;
  f[149] = 0xD8;
  return f;
}

// A JPEG XR container: IFD at 8 with the pixel format GUID out of line, the image plane after it.
bytes wdp_file(bool alpha) {
  // Room for five IFD entries is reserved even when three are used, so the GUID stays at 74 and
  // the image at 90 in both forms. The file is 3090 bytes long, or 3790 with alpha.
  bytes f(8 + 2 + 12 * 5 + 4 + 16 + 3000 + (alpha ? 700 : 0), 0);
  std::memcpy(f.data(), "II\xBC\x01", 4);
  write_le32(f.data(), 4, 8);
  write_le16(f.data(), 8, alpha ? 5 : 3);
  struct entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  const uint32_t guid = 8 + 2 + 12 * 5 + 4;
  // Tags must ascend. The 16 GUID bytes do not fit the four-byte value field, so that entry holds
  // an offset; the other values are stored inline. The last two entries, written only with alpha,
  // place 700 bytes at 3090, right behind the image.
  const entry entries[5] = {{0xBC01, 1, 16, guid}, {0xBCC0, 4, 1, guid + 16}, {0xBCC1, 4, 1, 3000},
                            {0xBCC2, 4, 1, guid + 16 + 3000}, {0xBCC3, 4, 1, 700}};
  for (unsigned i = 0; i < (alpha ? 5u : 3u); i++) {
    uint8_t *e = f.data() + 10 + 12 * i;
    write_le16(e, 0, entries[i].tag);
    write_le16(e, 2, entries[i].type);
    write_le32(e, 4, entries[i].count);
    write_le32(e, 8, entries[i].value);
  }
  return f;
}

// An IFD-led raw of Panasonic: "IIU" 00, IFD at 8 with sorted entries.
bytes rw2_file() {
  bytes f(4096, 0x20);
  std::memcpy(f.data(), "IIU\0", 4);
  write_le32(f.data(), 4, 8);
  write_le16(f.data(), 8, 6);
  // Sorted without repeats, six in number: the refusal cases break the order, the count and the
  // type of these entries.
  const uint16_t tags[6] = {0x01, 0x02, 0x03, 0x11, 0x17, 0x118};
  for (unsigned i = 0; i < 6; i++) {
    write_le16(f.data(), 10 + 12 * i, tags[i]);
    write_le16(f.data(), 12 + 12 * i, 3);
    write_le32(f.data(), 14 + 12 * i, 1);
  }
  return f;
}

// The rotation is a parameter because its check depends on the version: 7 passes with 4.0, while
// 45 is refused with 2.2.
bytes x3f_file(uint32_t version, uint32_t rotation) {
  bytes f(2048, 0x33);
  std::memcpy(f.data(), "FOVb", 4);
  write_le32(f.data(), 4, version);
  write_le32(f.data(), 28, 2640);
  write_le32(f.data(), 32, 1760);
  write_le32(f.data(), 36, rotation);
  return f;
}

// A Sigma file whose section directory (three sections) ends it; the directory starts at `at`.
bytes x3f_with_directory(uint32_t at) {
  bytes f = x3f_file(0x00020002, 0);
  // 12 bytes of directory header, 36 for three entries and 4 for the closing offset, so the file
  // ends at `at` + 52. `at` must be at least 1996, or the resize would cut the 2048-byte base
  // file.
  f.resize(at + 12 + 36 + 4, 0x33);
  std::memcpy(f.data() + at, "SECd", 4);
  write_le32(f.data(), at + 4, 0x00020000);
  write_le32(f.data(), at + 8, 3);
  const char *types[3] = {"PROP", "IMAG", "CAMF"};
  for (unsigned i = 0; i < 3; i++) {
    // The sections cover 100 to 3000 with gaps of 100 bytes, so `at` has to lie beyond 3000 for
    // the directory to follow them.
    write_le32(f.data(), at + 12 + 12 * i, 100 + 1000 * i);
    write_le32(f.data(), at + 16 + 12 * i, 900);
    std::memcpy(f.data() + at + 20 + 12 * i, types[i], 4);
  }
  // The last four bytes repeat the directory's own start, which is what tells a real directory
  // from a chance "SECd".
  write_le32(f.data(), at + 48, at);
  return f;
}

// The size is big-endian and comes before the magic. It is free to differ from the 2048 bytes
// built here, so that the range check can be tested.
bytes r3d_file(uint32_t size) {
  bytes f(2048, 0x44);
  write_be32(f.data(), 0, size);
  std::memcpy(f.data() + 4, "RED2", 4);
  return f;
}

// The text must fit into the 1024 bytes after `at`; the copy does not check it.
bytes marked(size_t at, const std::string &text) {
  bytes f(1024, 0x55);
  std::memcpy(f.data() + at, text.data(), text.size());
  return f;
}

TEST(CameraRaws, AcceptedWithTheirLength) {
  struct raw_case {
    const char *what;
    const format_descriptor_t *format;
    bytes file;
    const char *extension;
    uint64_t length; // 0: no length from the header
  };
  // In the block boundary case the directory starts at 3580, so with 512-byte blocks its magic
  // ends one block at 3584 and the fields follow in the next.
  const raw_case cases[] = {
      {"Fujifilm", &format_raf, raf_file(), "raf", 6000},
      {"JPEG XR", &format_wdp, wdp_file(false), "wdp", wdp_file(false).size()},
      {"JPEG XR with alpha", &format_wdp, wdp_file(true), "wdp", wdp_file(true).size()},
      {"Panasonic", &format_rw2, rw2_file(), "rw2", 0},
      {"Sigma 2.2", &format_x3f, x3f_file(0x00020002, 90), "x3f", 0},
      {"Sigma 4.0", &format_x3f, x3f_file(0x00040000, 7), "x3f", 0},
      {"Sigma with its directory", &format_x3f, x3f_with_directory(5000), "x3f", 5052},
      {"Sigma directory across a block boundary", &format_x3f, x3f_with_directory(3580), "x3f", 3632},
      {"RED", &format_r3d, r3d_file(0x200), "r3d", 0},
      {"Contax", &format_raw, marked(25, "ARECOYK"), "raw", 0},
      {"Rollei", &format_rdc, marked(0, "DSC-Image"), "rdc", 0},
  };
  for (const auto &c : cases) {
    // Random bytes follow the file, so an exact length cannot come from noticing where zeros
    // begin.
    const handler_outcome o = run_handler(*c.format, c.file, {.fill = FILL_RANDOM, .fill_length = 4096});
    EXPECT_EQ(o.extension, c.extension) << c.what;
    if (c.length != 0) {
      EXPECT_EQ(o.length, c.length) << c.what;
      EXPECT_EQ(o.end, END_STOP) << c.what;
    } else {
      EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what;
    }
  }
}

TEST(CameraRaws, SigmaDirectoryMustPointAtItself) {
  // "SECd" in the image data, and a directory whose closing offset is wrong, do not end the file.
  bytes f = x3f_with_directory(5000);
  // 5048 is the closing offset (5000 + 48); 4996 misses the true start by four bytes.
  write_le32(f.data(), 5048, 4996);
  const handler_outcome o = run_handler(format_x3f, f, {.fill = FILL_RANDOM, .fill_length = 2048});
  EXPECT_EQ(o.end, END_OUT_OF_DATA);
  const bytes fake = patched(x3f_with_directory(5000), 1000, bytes_of("SECd"));
  EXPECT_EQ(run_handler(format_x3f, fake, {.fill = FILL_RANDOM}).length, 5052u);
}

TEST(CameraRaws, RefuseDamagedHeaders) {
  struct refusal_case {
    const char *what;
    const format_descriptor_t *format;
    bytes file;
  };
  // Each patch offset comes from the builders above: 92 is the second Fujifilm pointer, 42 the
  // value of the third JPEG XR entry, 22 the second tag of an IFD. The Panasonic patch turns tag 2
  // into a second tag 1, so a repeated tag counts as unsorted too.
  const refusal_case cases[] = {
      {"Fujifilm version not digits", &format_raf, patched(raf_file(), 17, {'x'})},
      {"Fujifilm JPEG without its SOI", &format_raf, patched(raf_file(), 148, {0})},
      {"Fujifilm pointer into the header", &format_raf, patched(raf_file(), 92, {0, 0, 0, 50})},
      {"JPEG XR without image bytes", &format_wdp, patched(wdp_file(false), 10 + 24 + 8, {0, 0, 0, 0})},
      {"JPEG XR unsorted tags", &format_wdp, patched(wdp_file(false), 10 + 12, {0x00, 0xBB})},
      {"JPEG XR IFD in the header", &format_wdp, patched(wdp_file(false), 4, {4})},
      {"Panasonic unsorted tags", &format_rw2, patched(rw2_file(), 10 + 12, {0x01})},
      {"Panasonic unknown type", &format_rw2, patched(rw2_file(), 12, {14})},
      {"Panasonic too few entries", &format_rw2, patched(rw2_file(), 8, {2})},
      {"Sigma version 1", &format_x3f, x3f_file(0x00010000, 0)},
      {"Sigma rotation 45", &format_x3f, x3f_file(0x00020002, 45)},
      {"RED header atom too small", &format_r3d, r3d_file(4)},
      {"RED header atom huge", &format_r3d, r3d_file(0x7F000000)},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(*c.format, c.file).end, END_REFUSED) << c.what;
}

} // namespace
