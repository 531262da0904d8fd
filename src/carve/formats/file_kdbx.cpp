// KeePass password databases: version 1 (.kdb) and versions 2 to 4 (.kdbx).
//
// Both start with 03 D9 A2 9A and a second signature (65 FB 4B B5 for .kdb, 67 FB 4B B5 for .kdbx).
//
// A .kdb has a fixed 124-byte header (flags naming the cipher, the version 3.x, seeds, the group
// and entry counts, a hash, the key transformation rounds), then the content encrypted in 16-byte
// cipher blocks, whose length nothing records.
//
// A .kdbx has the version (minor, major) at 8, then header fields (an id byte, a 16-bit length in
// versions 2-3 or a 32-bit one in version 4, the data) up to the end field of id 0. Version 4 then
// stores a SHA-256 hash and an HMAC of the header (32 bytes each) and the payload as HMAC blocks:
// a 32-byte HMAC, a 32-bit length, the data, the last block being empty; its end is the file's.
// Versions 2-3 go on with one encrypted stream whose length nothing records.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

void register_kdb(format_stats_t *stats);
void register_kdbx(format_stats_t *stats);

} // namespace

const format_descriptor_t format_kdb = {
    .extension = "kdb", .description = "KeePass 1.x database", .register_checks = register_kdb};
const format_descriptor_t format_kdbx = {
    .extension = "kdbx", .description = "KeePass 2.x database", .register_checks = register_kdbx};

namespace {

constexpr unsigned kdb_header_size = 124;
// Cipher flags of .kdb: Rijndael 2, ArcFour 4, Twofish 8 (1 marks the SHA-2 hash).
constexpr uint32_t kdb_flag_ciphers = 2 | 4 | 8;

int header_check_kdb(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < kdb_header_size)
    return 0;
  const uint32_t flags = read_le32(buffer, 8);
  const uint32_t version = read_le32(buffer, 12);
  const uint32_t groups = read_le32(buffer, 48);
  const uint32_t rounds = read_le32(buffer, 120);
  if ((flags & ~0x0FU) != 0 || (flags & kdb_flag_ciphers) == 0 || (version & 0xFFFF0000U) != 0x00030000U ||
      groups == 0 || groups > 1000000 || read_le32(buffer, 52) > 10000000 || rounds == 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "kdb";
  new_record->min_size = kdb_header_size + 16;
  return 1;
}

constexpr unsigned kdbx_fields = 12;
constexpr uint32_t kdbx_hmac = 32;
// The HMAC blocks of KeePass hold 1 MiB; a far larger one means the file is damaged and the walk
// cannot go on.
constexpr uint32_t kdbx_largest_block = 64U << 20;

// Walks the version-4 HMAC blocks from state.cursor; the empty block ends the file. The walk reads
// the 36-byte block prefix, so the next one may start up to 35 bytes before the newest block.
int data_check_kdbx4(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  handler_state_t &s = record->state;
  while (s.cursor + kdbx_hmac + 4 <= end) {
    const uint32_t size = read_le32(buffer + (half + s.cursor - record->size), kdbx_hmac);
    s.cursor += kdbx_hmac + 4 + (uint64_t)size;
    if (size == 0) {
      record->expected_size = s.cursor;
      return DATA_STOP;
    }
    if (size > kdbx_largest_block) {
      // Plain candidate from here on: it runs to the next header.
      record->data_check = nullptr;
      return DATA_CONTINUE;
    }
  }
  return DATA_CONTINUE;
}

int header_check_kdbx(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  const uint16_t major = read_le16(buffer, 10);
  if (major < 2 || major > 4)
    return 0;
  const unsigned length_size = major >= 4 ? 4 : 2;
  // The header fields, up to the end field; the cipher id is always there, 16 bytes long.
  uint64_t pos = 12;
  bool cipher = false;
  for (;;) {
    if (pos + 1 + length_size > buffer_size)
      return 0;
    const uint8_t id = buffer[pos];
    const uint64_t size = length_size == 4 ? read_le32(buffer, pos + 1) : read_le16(buffer, pos + 1);
    if (id > kdbx_fields || size > 4096)
      return 0;
    if (id == 2) {
      if (size != 16)
        return 0;
      cipher = true;
    }
    pos += 1 + length_size + size;
    if (id == 0)
      break;
  }
  if (!cipher)
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "kdbx";
  new_record->min_size = pos;
  if (major >= 4 && blocksize >= kdbx_hmac + 4) {
    new_record->state.cursor = pos + 2 * kdbx_hmac; // past the header's hash and HMAC
    new_record->data_check = data_check_kdbx4;
  }
  return 1;
}

const uint8_t sig_kdb[8] = {0x03, 0xD9, 0xA2, 0x9A, 0x65, 0xFB, 0x4B, 0xB5};
const uint8_t sig_kdbx[8] = {0x03, 0xD9, 0xA2, 0x9A, 0x67, 0xFB, 0x4B, 0xB5};

void register_kdb(format_stats_t *stats) { add_header_check(0, sig_kdb, 8, header_check_kdb, stats); }
void register_kdbx(format_stats_t *stats) { add_header_check(0, sig_kdbx, 8, header_check_kdbx, stats); }

} // namespace
