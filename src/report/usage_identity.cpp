/*
 * Builds the identity that goes out with every usage event and installs it at start-up. usage_init
 * has usage_identity_build gather the session number, address, system version, installation codes
 * and hashed machine id, stores the result, then sets the server. A part that cannot be found
 * becomes an empty text instead of failing the whole. The machine id is trimmed, prefixed and
 * passed through the SHA-256 code here, so the raw id does not enter the identity.
 */
#include "report/usage_identity.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "report/os_calls.h"
#include "report/usage_event.h"

std::string usage_sessid(int64_t start_time) {
  // Keeps the low 32 bits, so a start time from 2^31 on prints as a negative number.
  const int32_t seconds = (int32_t)(uint32_t)(uint64_t)start_time;
  // The runtime's classic generator: seeded with the start time, its first number.
  uint32_t state = (uint32_t)seconds;
  // Unsigned arithmetic wraps modulo 2^32, as the generator needs. A start time of 1 gives
  // 2745024; its upper half is 41, so the text is "1041".
  state = state * 214013u + 2531011u;
  const int random = (int)((state >> 16) & 0x7FFF);
  char text[32];
  std::snprintf(text, sizeof(text), "%d%03d", seconds, random % 1000);
  return text;
}

std::string usage_pick_ip(const std::vector<std::string> &addresses) {
  if (addresses.empty())
    return {};
  for (const std::string &a : addresses)
    if (a != "0.0.0.0")
      return a;
  return "0.0.0.0";
}

std::string usage_machine_ip() {
  std::vector<std::string> addresses;
  if (!usage_interface_addresses(&addresses))
    return {};
  return usage_pick_ip(addresses);
}

std::string usage_os_from_release(const char *release) {
  int major = 0, minor = 0;
  // Numbers that sscanf does not reach keep their 0: "6" gives "6v0", and a null release gives
  // "0v0".
  if (release != nullptr)
    std::sscanf(release, "%d.%d", &major, &minor);
  char text[32];
  std::snprintf(text, sizeof(text), "%dv%d", major, minor);
  return text;
}

std::string usage_vfrom(const install_settings &codes) {
  // Codes "100" and "001" give "100624001". Both arrays must hold a terminating zero.
  return std::string(codes.edition) + "624" + codes.channel;
}

// --- SHA-256 -----------------------------------------------------------------------------------

namespace {

// One constant is added in each of the 64 rounds; altering any of them would change the digests.
constexpr uint32_t sha_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit value.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Mixes exactly 64 bytes at p into the running state h, so blocks must be passed in message order.
void sha_block(uint32_t h[8], const uint8_t *p) {
  uint32_t w[64];
  // Words are read high byte first whatever the machine's byte order. The casts keep the shift by
  // 24 out of signed int.
  for (int i = 0; i < 16; i++)
    w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 | p[4 * i + 3];
  for (int i = 16; i < 64; i++) {
    const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // k is the eighth working variable, because h already names the state array.
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; i++) {
    const uint32_t t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + sha_k[i] + w[i];
    const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The variables move down from the last one, so each takes its neighbour's old value; t1 and
    // t2 were computed before anything moved.
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

} // namespace

std::string usage_sha256_hex(const void *data, size_t size) {
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const auto *p = static_cast<const uint8_t *>(data);
  size_t left = size;
  for (; left >= 64; left -= 64, p += 64)
    sha_block(h, p);
  uint8_t tail[128] = {0};
  std::memcpy(tail, p, left);
  tail[left] = 0x80;
  // The rest needs one byte for 0x80 and eight for the length: 55 + 1 + 8 fills one block exactly,
  // while 56 bytes spill into a second.
  const size_t tail_size = left < 56 ? 64 : 128;
  const uint64_t bits = (uint64_t)size * 8;
  // The length in bits goes at the very end, high byte first. For 3 bytes it is 24, so the last
  // byte is 0x18.
  for (int i = 0; i < 8; i++)
    tail[tail_size - 1 - i] = (uint8_t)(bits >> (8 * i));
  sha_block(h, tail);
  if (tail_size == 128)
    sha_block(h, tail + 64);
  // Each snprintf writes 8 digits and a zero that the next one overwrites; the last zero lands at
  // index 64.
  char text[65];
  for (int i = 0; i < 8; i++)
    std::snprintf(text + 8 * i, 9, "%08x", h[i]);
  return text;
}

std::string usage_macid_from_machine_id(const std::string &machine_id) {
  // A file's closing line feed is trimmed away, so the same id hashes alike with or without it.
  const char *blanks = " \t\r\n";
  const size_t first = machine_id.find_first_not_of(blanks);
  if (first == std::string::npos)
    return {};
  const size_t last = machine_id.find_last_not_of(blanks);
  // The prefix keeps the report's identifier from being the machine id's own hash elsewhere.
  const std::string keyed = "kovrinta usage report\n" + machine_id.substr(first, last - first + 1);
  return usage_sha256_hex(keyed.data(), keyed.size()).substr(0, 32);
}

bool usage_read_machine_id(const char *path, std::string *out) {
  FILE *f = os_fopen(path, "rb");
  if (f == nullptr)
    return false;
  char buf[256];
  // The count decides the length, so short files need no terminator. An empty file still returns
  // true, with an empty text.
  const size_t n = std::fread(buf, 1, sizeof(buf), f);
  std::fclose(f);
  out->assign(buf, n);
  return true;
}

std::string usage_macid(const char *path) {
  std::string id;
  // A path that was given but cannot be read yields ""; there is no fallback to the system's id.
  if (path != nullptr)
    return usage_read_machine_id(path, &id) ? usage_macid_from_machine_id(id) : std::string();
  return usage_system_macid();
}

usage_identity usage_identity_build(const install_settings &codes, int64_t start_time) {
  usage_identity id;
  id.sessid = usage_sessid(start_time);
  id.ip = usage_machine_ip();
  id.os = usage_os_text();
  id.vfrom = usage_vfrom(codes);
  id.macid = usage_macid();
  return id;
}

void usage_init(const install_settings &codes, const char *dir) {
  // The identity goes in before the server. Until an address is set reporting is off, so at
  // start-up no event leaves with an empty identity.
  usage_set_identity(usage_identity_build(codes, (int64_t)std::time(nullptr)));
  usage_set_server(usage_server_setting(settings_path(dir, USAGE_SETTINGS_FILE).c_str()));
}
