// LUKS encrypted volume headers (versions 1 and 2).
//
// Version 1: "LUKS" BA BE, version 1 (big-endian 16-bit at 6), the cipher name (32 bytes at 8),
// the cipher mode (32 at 40), the hash (32 at 72), the payload offset in sectors (104), the key
// length in bytes (108). Version 2: the binary header's size (64-bit at 8) is a power of two from
// 16 KiB to 4 MiB, and the checksum algorithm (32 bytes at 72) names a hash. The encrypted payload
// runs to the end of the device, which nothing in the header states: no length.
#include <cstdint>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_luks(format_stats_t *stats);
}

const format_descriptor_t format_luks = {
    .extension = "luks", .description = "LUKS encrypted volume", .register_checks = register_luks};

namespace {

// A NUL-terminated name of printable ASCII, at least one character, in a field of n bytes, the
// rest zero.
bool name_field(const uint8_t *p, unsigned n) {
  unsigned i = 0;
  while (i < n && p[i] > 0x20 && p[i] < 0x7F)
    i++;
  if (i == 0 || i == n)
    return false;
  for (; i < n; i++)
    if (p[i] != 0)
      return false;
  return true;
}

int header_check_luks(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 512)
    return 0;
  const uint16_t version = read_be16(buffer, 6);
  if (version == 1) {
    const uint32_t key_bytes = read_be32(buffer, 108);
    if (key_bytes == 0 || key_bytes > 128 || read_be32(buffer, 104) == 0)
      return 0;
    if (!name_field(buffer + 8, 32) || !name_field(buffer + 40, 32) || !name_field(buffer + 72, 32))
      return 0;
  } else if (version == 2) {
    const uint64_t header_size = read_be64(buffer, 8);
    if (header_size < 16384 || header_size > 4194304 || (header_size & (header_size - 1)) != 0)
      return 0;
    if (!name_field(buffer + 72, 32))
      return 0;
  } else {
    return 0;
  }
  reset_carve_record(new_record);
  new_record->extension = format_luks.extension;
  return 1;
}

const uint8_t luks_signature[6] = {'L', 'U', 'K', 'S', 0xBA, 0xBE};

void register_luks(format_stats_t *stats) {
  add_header_check(0, luks_signature, sizeof(luks_signature), header_check_luks, stats);
}

} // namespace
