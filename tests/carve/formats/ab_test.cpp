// Members whose signature is too short to stand alone and whose header is not known field by
// field ("ab", "gho"): a header sector of fields and padding is accepted, the same signature
// followed by random bytes is not.
#include <gtest/gtest.h>

#include <random>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

bytes noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  bytes b(n);
  for (uint8_t &c : b)
    c = (uint8_t)rng();
  return b;
}

// A header sector: a few fields, then zero padding to 512 bytes, then the data.
bytes header_sector(const bytes &signature, unsigned fields) {
  bytes b = signature + noise(fields, 5);
  b.resize(512, 0);
  return b + noise(4096, 6);
}

TEST(ShortSignatureMembers, HeaderSectorAcceptedRandomBytesRefused) {
  const struct {
    const format_descriptor_t *format;
    bytes signature;
  } members[] = {{&format_ab, bytes_of("LJ")}, {&format_gho, {0xFE, 0xEF, 0x01}}};
  for (const auto &m : members) {
    const handler_outcome o = run_handler(*m.format, header_sector(m.signature, 200));
    EXPECT_EQ(o.extension, m.format->extension);
    EXPECT_NE(o.end, END_STOP); // no length is known
    // A header with fewer than 32 zero bytes in its sector is not one.
    EXPECT_EQ(run_handler(*m.format, header_sector(m.signature, 500)).extension, "") << m.format->extension;
    for (uint32_t seed = 0; seed < 200; seed++)
      EXPECT_EQ(run_handler(*m.format, m.signature + noise(1024, seed)).extension, "")
          << m.format->extension << " seed " << seed;
  }
}

} // namespace
