// RPM packages.
//
// A package is a 96-byte lead (magic, format version 3.0, binary or source type, the package name,
// the signature type 5), then the signature header, padded to 8 bytes, the main header and the
// compressed payload. Both headers have the same form: the magic 8E AD E8 01 and four zero bytes, the
// index entry count and the data store size (big-endian 32-bit), the 16-byte index entries (tag,
// type, offset, count) and the data store. The signature header's SIZE tag (1000, 32-bit) or
// LONGSIZE tag (270, 64-bit) gives the length of the main header and payload, so the file's length
// is the lead, the padded signature header and that value. The main header's BUILDTIME tag (1006,
// 32-bit seconds since 1970) dates the package.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t rpm_signature[5] = {0xED, 0xAB, 0xEE, 0xDB, 0x03};
const uint8_t header_magic[8] = {0x8E, 0xAD, 0xE8, 0x01, 0x00, 0x00, 0x00, 0x00};

constexpr unsigned lead_size = 96;
constexpr uint32_t tag_size = 1000;
constexpr uint32_t tag_longsize = 270;
constexpr uint32_t tag_buildtime = 1006;
constexpr uint32_t type_int32 = 4;
constexpr uint32_t type_int64 = 5;
constexpr uint32_t max_index_entries = 65536;
constexpr uint32_t max_store_size = 256u << 20;

// The name field: printable text ending with a zero within its 66 bytes.
bool name_ok(const uint8_t *name) {
  if (name[0] == 0)
    return false;
  for (unsigned i = 0; i < 66; i++) {
    if (name[i] == 0)
      return true;
    if (name[i] < 0x20 || name[i] >= 0x7F)
      return false;
  }
  return false;
}

// The length of the main header and payload from the signature header at sig, or 0.
uint64_t payload_span(const uint8_t *sig, uint32_t entries, uint64_t available) {
  const uint64_t store = 16 + 16ULL * entries;
  const uint32_t store_size = read_be32(sig, 12);
  for (uint32_t i = 0; i < entries; i++) {
    const uint8_t *e = sig + 16 + 16ULL * i;
    const uint32_t tag = read_be32(e, 0);
    const uint32_t type = read_be32(e, 4);
    const uint32_t offset = read_be32(e, 8);
    const unsigned width = type == type_int64 ? 8 : 4;
    if (!((tag == tag_longsize && type == type_int64) || (tag == tag_size && type == type_int32)))
      continue;
    if ((uint64_t)offset + width > store_size || store + offset + width > available)
      return 0;
    return width == 8 ? read_be64(sig, store + offset) : read_be32(sig, store + offset);
  }
  return 0;
}

// The value of the first 32-bit tag of the header structure at h, or 0 when it is absent or lies
// past the available bytes.
uint32_t int32_tag(const uint8_t *h, uint64_t available, uint32_t wanted) {
  if (available < 16)
    return 0;
  const uint32_t entries = read_be32(h, 8);
  const uint32_t store_size = read_be32(h, 12);
  const uint64_t store = 16 + 16ULL * entries;
  if (entries > max_index_entries || store > available)
    return 0;
  for (uint32_t i = 0; i < entries; i++) {
    const uint8_t *e = h + 16 + 16ULL * i;
    if (read_be32(e, 0) != wanted || read_be32(e, 4) != type_int32)
      continue;
    const uint32_t offset = read_be32(e, 8);
    if ((uint64_t)offset + 4 > store_size || store + offset + 4 > available)
      return 0;
    return read_be32(h, store + offset);
  }
  return 0;
}

int header_check_rpm(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < lead_size + 16)
    return 0;
  const uint16_t type = read_be16(buffer, 6);
  // Format 3.0, binary (0) or source (1), signature type 5 (a header structure).
  if (buffer[5] != 0 || type > 1 || read_be16(buffer, 78) != 5 || !name_ok(buffer + 10))
    return 0;
  const uint8_t *sig = buffer + lead_size;
  const uint32_t entries = read_be32(sig, 8);
  const uint32_t store_size = read_be32(sig, 12);
  if (std::memcmp(sig, header_magic, sizeof(header_magic)) != 0 || entries == 0 || entries > max_index_entries ||
      store_size > max_store_size)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "rpm";
  const uint64_t sig_size = 16 + 16ULL * entries + store_size;
  const uint64_t main_at = lead_size + (sig_size + 7) / 8 * 8;
  if (main_at + sizeof(header_magic) > buffer_size)
    return 1; // the headers do not fit in the window: whole blocks
  if (std::memcmp(buffer + main_at, header_magic, sizeof(header_magic)) != 0)
    return 0;
  const uint64_t span = payload_span(sig, entries, buffer_size - lead_size);
  if (span != 0) {
    new_record->expected_size = main_at + span;
    new_record->data_check = data_check_size;
  }
  new_record->mtime = int32_tag(buffer + main_at, buffer_size - main_at, tag_buildtime);
  return 1;
}

void register_rpm(format_stats_t *stats) {
  add_header_check(0, rpm_signature, sizeof(rpm_signature), header_check_rpm, stats);
}

} // namespace

const format_descriptor_t format_rpm = {.extension = "rpm", .description = "RPM package",
                                        .register_checks = register_rpm};
