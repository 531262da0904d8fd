// OpenPGP files: exported keys and keyrings, and encrypted messages.
//
// An OpenPGP file is a sequence of packets, each a tag byte and a length. The old packet format
// keeps the tag in bits 5-2 and a 1, 2 or 4-byte length (or none: the packet runs to the end of
// the file); the new one keeps the tag in bits 5-0 and a 1, 2 or 5-byte length, or a "partial"
// length that is followed by further length-prefixed chunks of the same packet. The carver
// recognises a file by its first packet (a key, an encrypted session key or the "PGP" marker)
// checked field by field, and the packet after it; the candidate then ends after the last packet
// of the sequence.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

void register_gpg(format_stats_t *stats);

} // namespace

const format_descriptor_t format_gpg = {
    .extension = "gpg", .description = "OpenPGP/GPG (Partial support)", .register_checks = register_gpg};

namespace {

enum pgp_tag : unsigned {
  TAG_PKESK = 1,
  TAG_SIGNATURE = 2,
  TAG_SKESK = 3,
  TAG_ONE_PASS = 4,
  TAG_SECRET_KEY = 5,
  TAG_PUBLIC_KEY = 6,
  TAG_SECRET_SUBKEY = 7,
  TAG_COMPRESSED = 8,
  TAG_MARKER = 10,
  TAG_LITERAL = 11,
  TAG_TRUST = 12,
  TAG_USER_ID = 13,
  TAG_PUBLIC_SUBKEY = 14,
  TAG_USER_ATTRIBUTE = 17,
  TAG_SEIPD = 18,
  TAG_AEAD = 20,
};

// The most bytes a packet header takes (new format: tag, 255, 4-byte length).
constexpr unsigned max_header = 6;
// Bytes of a packet the walk reads: the header and the first bytes of the body.
constexpr unsigned walk_window = max_header + 4;

struct pgp_header {
  unsigned tag = 0;
  unsigned header = 0;  // bytes of the tag and length
  uint64_t length = 0;  // body length, or the first chunk's length when partial
  bool partial = false; // new-format partial body: more chunks follow
  bool to_end = false;  // old-format packet without length: runs to the end of the file
};

// Reads a new-format length at p (avail bytes readable): sets length and partial, returns the
// bytes of the length, 0 when they do not fit.
unsigned new_length(const uint8_t *p, uint64_t avail, uint64_t *length, bool *partial) {
  if (avail < 1)
    return 0;
  const uint8_t o1 = p[0];
  *partial = false;
  if (o1 < 192) {
    *length = o1;
    return 1;
  }
  if (o1 < 224) {
    if (avail < 2)
      return 0;
    *length = ((uint64_t)(o1 - 192) << 8) + p[1] + 192;
    return 2;
  }
  if (o1 == 255) {
    if (avail < 5)
      return 0;
    *length = read_be32(p, 1);
    return 5;
  }
  *length = (uint64_t)1 << (o1 & 0x1F);
  *partial = true;
  return 1;
}

// Parses the packet header at p; false when it is not one.
bool parse_header(const uint8_t *p, uint64_t avail, pgp_header *h) {
  if (avail < 2 || (p[0] & 0x80) == 0)
    return false;
  if ((p[0] & 0x40) == 0) {
    h->tag = (p[0] >> 2) & 0x0F;
    h->partial = false;
    h->to_end = false;
    switch (p[0] & 3) {
    case 0:
      h->length = p[1];
      h->header = 2;
      break;
    case 1:
      if (avail < 3)
        return false;
      h->length = read_be16(p, 1);
      h->header = 3;
      break;
    case 2:
      if (avail < 5)
        return false;
      h->length = read_be32(p, 1);
      h->header = 5;
      break;
    default:
      h->length = 0;
      h->header = 1;
      h->to_end = true;
      break;
    }
    return true;
  }
  h->tag = p[0] & 0x3F;
  h->to_end = false;
  const unsigned n = new_length(p + 1, avail - 1, &h->length, &h->partial);
  if (n == 0)
    return false;
  h->header = 1 + n;
  return true;
}

bool public_key_algorithm(uint8_t a) {
  return a == 1 || a == 2 || a == 3 || a == 16 || a == 17 || a == 18 || a == 19 || a == 22;
}
bool hash_algorithm(uint8_t a) { return (a >= 1 && a <= 3) || (a >= 8 && a <= 14); }
bool cipher_algorithm(uint8_t a) { return a >= 1 && a <= 13 && a != 5 && a != 6; }

// Whether the packet whose header is h and whose body starts at body (avail bytes readable, at
// least 4 unless the body is shorter) may belong to an OpenPGP file: a known tag, partial lengths
// only on data packets, and the version or kind byte its body starts with.
bool plausible_packet(const pgp_header &h, const uint8_t *body, uint64_t avail) {
  const bool data_packet = h.tag == TAG_COMPRESSED || h.tag == TAG_LITERAL || h.tag == TAG_SEIPD || h.tag == TAG_AEAD;
  if ((h.partial || h.to_end) && !data_packet)
    return false;
  if (h.length == 0)
    return false;
  if (avail < 4)
    return false;
  switch (h.tag) {
  case TAG_PKESK:
    return body[0] == 3 && h.length >= 12;
  case TAG_SIGNATURE:
    if (body[0] == 4 || body[0] == 5)
      return h.length >= 12 && public_key_algorithm(body[2]) && hash_algorithm(body[3]);
    return body[0] == 3 && body[1] == 5 && h.length >= 19;
  case TAG_SKESK:
    return body[0] == 4 && cipher_algorithm(body[1]) && (body[2] == 0 || body[2] == 1 || body[2] == 3) &&
           hash_algorithm(body[3]);
  case TAG_ONE_PASS:
    return body[0] == 3 && h.length == 13 && hash_algorithm(body[2]) && public_key_algorithm(body[3]);
  case TAG_SECRET_KEY:
  case TAG_PUBLIC_KEY:
  case TAG_SECRET_SUBKEY:
  case TAG_PUBLIC_SUBKEY:
    return (body[0] == 4 || body[0] == 3) && h.length >= 12;
  case TAG_COMPRESSED:
    return body[0] <= 3;
  case TAG_MARKER:
    return h.length == 3 && std::memcmp(body, "PGP", 3) == 0;
  case TAG_LITERAL:
    return body[0] == 'b' || body[0] == 't' || body[0] == 'u' || body[0] == 'm' || body[0] == 'l' || body[0] == '1';
  case TAG_TRUST:
    return h.length <= 4;
  case TAG_USER_ID:
    return h.length <= 2048 && body[0] >= 0x20;
  case TAG_USER_ATTRIBUTE: {
    // Subpackets: a length (as a signature subpacket) then the kind, 1 for an image.
    const unsigned n = body[0] < 192 ? 1 : body[0] < 255 ? 2 : 5;
    return n < 4 && body[n] == 1;
  }
  case TAG_SEIPD:
  case TAG_AEAD:
    return body[0] == 1;
  default:
    return false;
  }
}

// Length of the multiprecision integer at p (a 16-bit bit count, then the bytes), 0 when the bit
// count does not agree with its first byte or it does not fit in avail.
uint64_t mpi_size(const uint8_t *p, uint64_t avail) {
  if (avail < 3)
    return 0;
  const unsigned bits = read_be16(p, 0);
  if (bits == 0)
    return 0;
  const uint64_t n = (bits + 7) / 8;
  if (n + 2 > avail)
    return 0;
  const unsigned top = (bits - 1) % 8; // the highest set bit of the first byte
  if ((p[2] >> top) != 1)
    return 0;
  return n + 2;
}

// Length of the public part of a version-4 key body (version, creation time, algorithm, key
// material); 0 when the material does not parse within len bytes.
uint64_t public_key_part(const uint8_t *body, uint64_t len) {
  if (len < 8 || body[0] != 4 || !public_key_algorithm(body[5]))
    return 0;
  unsigned mpis = 0;
  uint64_t pos = 6;
  switch (body[5]) {
  case 1:
  case 2:
  case 3:
    mpis = 2; // modulus, exponent
    break;
  case 16:
    mpis = 3; // prime, generator, public value
    break;
  case 17:
    mpis = 4; // p, q, g, y
    break;
  default: {
    // Elliptic curves: the curve's object identifier (1.2... or 1.3...), then the point.
    const uint8_t oid = body[pos];
    if (oid < 5 || oid > 10 || pos + 1 + oid > len || (body[pos + 1] != 0x2A && body[pos + 1] != 0x2B))
      return 0;
    pos += 1 + oid;
    mpis = 1;
    break;
  }
  }
  for (unsigned i = 0; i < mpis; i++) {
    const uint64_t n = mpi_size(body + pos, len - pos);
    if (n == 0)
      return 0;
    pos += n;
  }
  if (body[5] == 18) {
    // ECDH keys end with their key-derivation parameters: size 3, 1, hash, cipher.
    if (pos + 4 > len || body[pos] != 3 || body[pos + 1] != 1)
      return 0;
    pos += 4;
  }
  return pos;
}

// Key creation times the carver believes: 1995 to 2040.
bool plausible_time(uint32_t t) { return t >= 788918400U && t < 2208988800U; }

// The first packet, a public or secret key: version 4 with its key material parsing to the end of
// the body (public key) or followed by the secret part's usage byte (secret key).
bool check_key(const uint8_t *body, uint64_t len, bool secret) {
  if (!plausible_time(read_be32(body, 1)))
    return false;
  const uint64_t pub = public_key_part(body, len);
  if (pub == 0)
    return false;
  if (!secret)
    return pub == len;
  if (pub >= len)
    return false;
  const uint8_t usage = body[pub];
  return usage == 0 || usage == 253 || usage == 254 || usage == 255 || cipher_algorithm(usage);
}

// The first packet, a public-key encrypted session key: version 3, the key id, the algorithm and
// the encrypted key filling the body exactly.
bool check_pkesk(const uint8_t *body, uint64_t len) {
  if (len < 14 || body[0] != 3)
    return false;
  const uint8_t algo = body[9];
  uint64_t pos = 10;
  const unsigned mpis = algo == 1 || algo == 2 ? 1 : algo == 16 ? 2 : algo == 18 ? 1 : 0;
  if (mpis == 0)
    return false;
  for (unsigned i = 0; i < mpis; i++) {
    const uint64_t n = mpi_size(body + pos, len - pos);
    if (n == 0)
      return false;
    pos += n;
  }
  if (algo == 18) {
    // ECDH: the ephemeral point, then the wrapped key with a one-byte length.
    if (pos >= len)
      return false;
    pos += 1 + (uint64_t)body[pos];
  }
  return pos == len;
}

// The first packet, a symmetric-key encrypted session key: version 4, cipher, the string-to-key
// specifier (simple, salted or iterated and salted) and its hash.
bool check_skesk(const uint8_t *body, uint64_t len) {
  if (body[0] != 4 || !cipher_algorithm(body[1]) || !hash_algorithm(body[3]))
    return false;
  const uint64_t s2k = body[2] == 0 ? 2 : body[2] == 1 ? 10 : body[2] == 3 ? 11 : 0;
  if (s2k == 0 || len < 2 + s2k)
    return false;
  // Anything after the specifier is the encrypted session key: a cipher byte and a whole key.
  return len == 2 + s2k || len >= 2 + s2k + 17;
}

// Which packets may follow the first one.
bool may_follow(unsigned first, unsigned next) {
  switch (first) {
  case TAG_PUBLIC_KEY:
    return next == TAG_USER_ID || next == TAG_SIGNATURE || next == TAG_TRUST || next == TAG_PUBLIC_SUBKEY ||
           next == TAG_USER_ATTRIBUTE;
  case TAG_SECRET_KEY:
    return next == TAG_USER_ID || next == TAG_SIGNATURE || next == TAG_TRUST || next == TAG_SECRET_SUBKEY ||
           next == TAG_USER_ATTRIBUTE;
  case TAG_MARKER:
    return next == TAG_PKESK || next == TAG_SKESK || next == TAG_PUBLIC_KEY || next == TAG_SECRET_KEY ||
           next == TAG_COMPRESSED || next == TAG_ONE_PASS;
  default: // session keys
    return next == TAG_PKESK || next == TAG_SKESK || next == TAG_SEIPD || next == TAG_AEAD;
  }
}

enum walk_phase : uint32_t {
  PHASE_PACKET = 0, // state.cursor is the offset of the next packet header
  PHASE_CHUNK = 1,  // state.cursor is the offset of the next partial-body length
  PHASE_TO_END = 2, // a packet without length: the file's end is not known
};

// Follows the packets from state.cursor through the bytes [record->size - half, record->size +
// half) of the file.
int data_check_gpg(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  handler_state_t &s = record->state;
  while (s.phase != PHASE_TO_END && s.cursor + walk_window <= end) {
    const uint8_t *p = buffer + (half + s.cursor - record->size);
    if (s.phase == PHASE_CHUNK) {
      uint64_t length = 0;
      bool partial = false;
      const unsigned n = new_length(p, walk_window, &length, &partial);
      s.cursor += n + length;
      if (!partial)
        s.phase = PHASE_PACKET;
      continue;
    }
    pgp_header h;
    if (!parse_header(p, walk_window, &h) || !plausible_packet(h, p + h.header, walk_window - h.header)) {
      record->expected_size = s.cursor;
      return DATA_STOP;
    }
    if (h.to_end) {
      s.phase = PHASE_TO_END;
      break;
    }
    s.cursor += h.header + h.length;
    if (h.partial)
      s.phase = PHASE_CHUNK;
  }
  return DATA_CONTINUE;
}

int header_check_gpg(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  pgp_header first;
  if (!parse_header(buffer, buffer_size, &first) || first.partial || first.to_end)
    return 0;
  const uint8_t *body = buffer + first.header;
  const uint64_t len = first.length;
  if (len < 3 || first.header + len + walk_window > buffer_size)
    return 0;
  switch (first.tag) {
  case TAG_PUBLIC_KEY:
  case TAG_SECRET_KEY:
    if (!check_key(body, len, first.tag == TAG_SECRET_KEY))
      return 0;
    break;
  case TAG_PKESK:
    if (!check_pkesk(body, len))
      return 0;
    break;
  case TAG_SKESK:
    if (len > 64 || !check_skesk(body, len))
      return 0;
    break;
  case TAG_MARKER:
    if (len != 3 || std::memcmp(body, "PGP", 3) != 0)
      return 0;
    break;
  default:
    return 0;
  }
  // The packet after the first one.
  const uint64_t second = first.header + len;
  pgp_header next;
  if (!parse_header(buffer + second, walk_window, &next) || !may_follow(first.tag, next.tag) ||
      !plausible_packet(next, buffer + second + next.header, walk_window - next.header))
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "gpg";
  if (first.tag == TAG_PUBLIC_KEY || first.tag == TAG_SECRET_KEY)
    new_record->mtime = read_be32(body, 1);
  // The walk reads a packet header and the first bytes of its body at a block boundary.
  if (blocksize >= walk_window) {
    new_record->state.cursor = 0;
    new_record->state.phase = PHASE_PACKET;
    new_record->data_check = data_check_gpg;
  }
  return 1;
}

const uint8_t sig_secret_key[1] = {0x95};
const uint8_t sig_skesk[1] = {0x8C};
const uint8_t sig_pkesk[1] = {0x85};
const uint8_t sig_marker[5] = {0xA8, 0x03, 'P', 'G', 'P'};
const uint8_t sig_public_key[1] = {0x99};

void register_gpg(format_stats_t *stats) {
  add_header_check(0, sig_secret_key, 1, header_check_gpg, stats);
  add_header_check(0, sig_skesk, 1, header_check_gpg, stats);
  add_header_check(0, sig_pkesk, 1, header_check_gpg, stats);
  add_header_check(0, sig_marker, 5, header_check_gpg, stats);
  add_header_check(0, sig_public_key, 1, header_check_gpg, stats);
}

} // namespace
