// Every member's header check against random data: with all 279 formats enabled, a carving pass
// over pseudo-random bytes finds nothing. Members with one- or two-byte signatures are reached at
// one block in 256 or 65,536 here, so a check that trusts its signature too much shows up at once.
#include <gtest/gtest.h>

#include <random>

#include "handler_harness.h"

namespace {

bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937_64 rng(seed);
  bytes b(n);
  for (size_t i = 0; i < n; i += 8) {
    const uint64_t v = rng();
    for (size_t k = 0; k < 8 && i + k < n; k++)
      b[i + k] = (uint8_t)(v >> (8 * k));
  }
  return b;
}

TEST(CatalogueOnRandomData, NoCandidateFromRandomBytes) {
  for (const auto &[size, blocksize, seed] :
       {std::tuple<size_t, unsigned, uint32_t>{16 << 20, 512, 1}, {16 << 20, 4096, 2}}) {
    const std::vector<carved_candidate> found = carve_image_bytes(random_bytes(size, seed), blocksize);
    for (const carved_candidate &c : found)
      ADD_FAILURE() << "candidate " << c.name << " at " << c.start << " length " << c.length << " (block size "
                    << blocksize << ")";
  }
}

} // namespace
