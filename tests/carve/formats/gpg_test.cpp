// OpenPGP handler: keys and messages written by gpg carved to their exact length, the packet walk
// over partial-length chunks and across block boundaries, and the refusal of damaged first packets
// and of random bytes behind the one-byte signatures.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// An old-format packet with a 1-byte length below 256 bytes, a 2-byte one from 256 on.
bytes packet(unsigned tag, const bytes &body) {
  if (body.size() < 256)
    return bytes{(uint8_t)(0x80 | tag << 2), (uint8_t)body.size()} + body;
  return bytes{(uint8_t)(0x81 | tag << 2)} + be16((uint16_t)body.size()) + body;
}
// A multiprecision integer of the given bit count: its top bit set, the rest 0x5A.
bytes mpi(unsigned bits) {
  bytes m = be16((uint16_t)bits);
  bytes v((bits + 7) / 8, 0x5A);
  v[0] = (uint8_t)(1u << ((bits - 1) % 8));
  return m + v;
}
constexpr uint32_t created = 1765800000; // 2025-12-15
// A version-4 RSA public key body with a 2048-bit modulus and a 17-bit exponent.
bytes rsa_key_body() { return bytes{4} + be32(created) + bytes{1} + mpi(2048) + mpi(17); }
bytes user_id(size_t n) { return packet(13, bytes(n, 'k')); }
// A version-4 positive certification by an RSA key with SHA-256, its body padded to n bytes.
bytes signature(size_t n) {
  bytes body = {4, 0x13, 1, 8};
  body.resize(n, 0x33);
  return packet(2, body);
}

struct sample_case {
  const char *path;
  int64_t mtime; // 0: not checked
};

TEST(GpgSamples, ExactLengthAtEveryBlockSizeAndFill) {
  const sample_case cases[] = {
      {"records/key.gpg", 1},       // public key, user id, signature, subkey, signature
      {"records/secret.gpg", 1},    // the same with the secret parts
      {"records/message.gpg", 0},   // session key for that key, encrypted data
      {"records/symmetric.gpg", 0}, // passphrase session key, data in partial-length chunks
  };
  for (const auto &c : cases) {
    const bytes sample = load_sample(c.path);
    for (unsigned bs : {512u, 1024u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_gpg, sample, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "gpg") << c.path;
        EXPECT_EQ(o.length, sample.size()) << c.path << " bs " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.path << " " << harness_end_name(o.end);
        if (c.mtime != 0) {
          EXPECT_GT(o.mtime, 1700000000) << c.path;
        }
      }
  }
}

TEST(GpgWalk, PacketHeaderAcrossABlockBoundary) {
  // Key packet 272 bytes, user id 238: the signature's 3-byte header starts at 510.
  const bytes key = packet(6, rsa_key_body()) + user_id(236) + signature(300);
  ASSERT_EQ(key[510], 0x89);
  const handler_outcome o = run_handler(format_gpg, key, {.blocksize = 512, .fill = FILL_RANDOM});
  EXPECT_EQ(o.length, key.size());
  EXPECT_EQ(o.end, END_STOP);
  EXPECT_EQ(o.mtime, created);
}

TEST(GpgWalk, TruncatedAndDamagedFiles) {
  const bytes key = load_sample("records/key.gpg");
  const bytes sym = load_sample("records/symmetric.gpg");
  struct damage_case {
    const char *what;
    bytes file;
    uint64_t length;
  };
  const damage_case cases[] = {
      // The last signature's length still says where the key ends.
      {"key cut inside the last packet", truncated(key, 1000), key.size()},
      // The subkey's tag byte turned into one no keyring holds: the key ends before it.
      {"unknown packet after the signature", patched(key, 647, {0xFF}), 647},
      // Chunks of 8192, 2048, 1024 and 512 bytes, then the last one of 278 from 11798: cut inside
      // it, the walk still has every chunk length.
      {"message cut inside the last chunk", truncated(sym, 11900), sym.size()},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_gpg, c.file, {.blocksize = 512});
    EXPECT_EQ(o.length, c.length) << c.what;
    EXPECT_EQ(o.end, END_STOP) << c.what;
  }
}

TEST(GpgHeader, DamagedFirstPacketsAreRefused) {
  const bytes key = load_sample("records/key.gpg");
  const bytes message = load_sample("records/message.gpg");
  const bytes sym = load_sample("records/symmetric.gpg");
  struct refusal_case {
    const char *what;
    bytes file;
  };
  const refusal_case cases[] = {
      {"key version 7", patched(key, 3, {7})},
      {"key algorithm 99", patched(key, 8, {99})},
      {"modulus bit count off by one", patched(key, 9, {0x07, 0xFF})},
      {"key packet one byte longer than its material", patched(key, 1, {0x01, 0x0E})},
      {"creation time in 1980", patched(key, 4, be32(315532800))},
      {"user id replaced by a literal packet", patched(key, 272, {0xAC})},
      {"session key version 2", patched(message, 3, {2})},
      {"session key algorithm 7", patched(message, 12, {7})},
      {"passphrase key cipher 0", patched(sym, 3, {0})},
      {"passphrase key specifier 2", patched(sym, 4, {2})},
      {"passphrase key followed by a signature", patched(sym, 15, {0x89})},
      {"marker without the packet after it", bytes{0xA8, 0x03, 'P', 'G', 'P'} + bytes(600, 0)},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_gpg, c.file).end, END_REFUSED) << c.what;
  // The marker packet before a real message is accepted and carved with it.
  const bytes marked = bytes{0xA8, 0x03, 'P', 'G', 'P'} + message;
  const handler_outcome o = run_handler(format_gpg, marked, {.fill = FILL_RANDOM});
  EXPECT_EQ(o.length, marked.size());
  EXPECT_EQ(o.end, END_STOP);
}

TEST(GpgHeader, RandomBytesBehindTheSignaturesMakeNoCandidate) {
  // Every block starts with one of the one-byte signatures followed by random bytes.
  const uint8_t firsts[] = {0x95, 0x8C, 0x85, 0x99};
  std::mt19937 rng(3);
  bytes image(4u << 20);
  for (auto &b : image)
    b = (uint8_t)rng();
  for (size_t off = 0, k = 0; off < image.size(); off += 512, k++)
    image[off] = firsts[k % 4];
  EXPECT_TRUE(carve_image_bytes(image, 512, {&format_gpg}).empty());
}

// The whole carving pass, every format enabled by default: samples of this group laid in random
// bytes at block starts come out at their exact length.
TEST(RecordSamplesPass, ExactLengthsAmongRandomBytes) {
  const char *const paths[] = {"records/key.gpg",   "records/symmetric.gpg", "records/udp.pcap",
                               "records/sample.plist", "records/set.par2",   "records/store.pfx"};
  std::mt19937 rng(5);
  bytes image(sizeof paths / sizeof paths[0] * 65536 + 65536);
  for (auto &b : image)
    b = (uint8_t)rng();
  std::vector<std::pair<uint64_t, uint64_t>> expected;
  uint64_t offset = 4096;
  for (const char *path : paths) {
    const bytes sample = load_sample(path);
    std::copy(sample.begin(), sample.end(), image.begin() + (long)offset);
    expected.emplace_back(offset, sample.size());
    offset += 65536;
  }
  const auto found = carve_image_bytes(image, 512);
  for (size_t i = 0; i < expected.size(); i++) {
    const carved_candidate *hit = nullptr;
    for (const carved_candidate &c : found)
      if (c.start == expected[i].first && c.length != 0)
        hit = &c;
    ASSERT_NE(hit, nullptr) << paths[i];
    EXPECT_EQ(hit->length, expected[i].second) << paths[i];
  }
  // No candidate of these formats comes out of the random bytes.
  const std::set<std::string> extensions = {"gpg", "pcap", "plist", "par2", "pfx"};
  for (const carved_candidate &c : found)
    if (extensions.count(c.extension) != 0) {
      EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const auto &e) { return e.first == c.start; }))
          << c.extension << " at " << c.start;
    }
}

} // namespace
