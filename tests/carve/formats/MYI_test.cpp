// MySQL handler: MyISAM indexes carved to the index length of their state header, table
// definitions recognised by their fixed fields, and the refusal of damaged headers (the "FE 01"
// signature is two bytes: its checks must hold firm on random bytes).
#include <gtest/gtest.h>

#include <random>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// A MyISAM index of two keys over three key parts, whose state says it is index_length long; the
// header takes 1 KiB, key blocks follow.
bytes myi(uint64_t index_length, uint64_t file_length) {
  bytes h = bytes{0xFE, 0xFE, 0x07, 0x01} + be16(0x0002) + be16(1024) + be16(180) + be16(100) + be16(180) + be16(3) +
            be16(0) + bytes{2, 0, 8, 1, 0, 0};
  h = h + be16(1) + bytes{0, 0} + be64(12) + be64(0) + be64(0) + be64(~0ULL) + be64(index_length) + be64(4096);
  h.resize(file_length, 0x11);
  return h;
}

// A table definition header: FE 01, version 10, engine 9 (MyISAM), 1, the 4096-byte block size,
// ..., long-field packing 2 at 27.
bytes frm() {
  bytes f(8192, 0);
  f[0] = 0xFE;
  f[1] = 0x01;
  f[2] = 10;
  f[3] = 9;
  f[4] = 1;
  f[6] = 0x00;
  f[7] = 0x10;
  f[27] = 2;
  f[33] = 5;
  for (size_t i = 64; i < f.size(); i++)
    f[i] = (uint8_t)(i * 7);
  return f;
}

TEST(MyiHeader, IndexLengthFromTheState) {
  struct index_case {
    const char *what;
    bytes file;
    uint64_t length;
  };
  const index_case cases[] = {
      {"whole index", myi(5120, 5120), 5120},
      {"index cut short", myi(5120, 2000), 5120},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u}) {
      const handler_outcome o = run_handler(format_MYI, c.file, {.blocksize = bs, .fill = FILL_RANDOM});
      EXPECT_EQ(o.extension, "MYI") << c.what;
      EXPECT_EQ(o.length, c.length) << c.what << " bs " << bs;
      EXPECT_EQ(o.end, END_STOP) << c.what;
    }
}

TEST(MyiHeader, TableDefinition) {
  const handler_outcome o = run_handler(format_MYI, frm());
  EXPECT_EQ(o.extension, "frm");
  EXPECT_EQ(o.min_size, 4096u + 64u);
}

TEST(MyiHeader, DamagedHeadersAreRefused) {
  const bytes index = myi(5120, 5120);
  const bytes def = frm();
  struct refusal_case {
    const char *what;
    bytes file;
  };
  const refusal_case cases[] = {
      {"index length not a whole number of key blocks", patched(index, 60, be64(5000))},
      {"index length below the header", patched(index, 60, be64(0))},
      {"header shorter than its state and base parts", patched(index, 6, be16(200))},
      {"70 keys", patched(index, 18, {70})},
      {"fewer key parts than keys", patched(index, 14, be16(1))},
      {"definition version 3", patched(def, 2, {3})},
      {"definition block size 1024", patched(def, 6, {0x00, 0x04})},
      {"definition without long-field packing", patched(def, 27, {0})},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_MYI, c.file).end, END_REFUSED) << c.what;
}

TEST(MyiHeader, RandomBytesBehindTheSignaturesMakeNoCandidate) {
  std::mt19937 rng(11);
  bytes image(4u << 20);
  for (auto &b : image)
    b = (uint8_t)rng();
  for (size_t off = 0, k = 0; off < image.size(); off += 512, k++) {
    image[off] = 0xFE;
    image[off + 1] = k % 2 == 0 ? 0x01 : 0xFE;
    if (k % 2 == 1) {
      image[off + 2] = 0x07;
      image[off + 3] = 0x01;
    }
  }
  EXPECT_TRUE(carve_image_bytes(image, 512, {&format_MYI}).empty());
}

} // namespace
