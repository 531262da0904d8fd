// Palm resource databases (.prc): Palm OS applications.
//
// A 78-byte big-endian header: the database name (32 bytes, zero-terminated), attributes (bit 0:
// resource database), version, creation, modification and backup dates (seconds since 1904), the
// modification number, the application-info and sort-info offsets (zero in an application), the
// type "appl" and a four-letter creator, the unique-ID seed, the next record list (zero) and the
// resource count. Then one 10-byte entry per resource: a four-letter type, a 16-bit id and the
// offset of its data; the data follow in offset order and the last resource runs to the end of the
// file, whose length is stored nowhere. The candidate is at least as long as the last offset.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

// Modification number, application-info and sort-info offsets (all zero), then the type "appl".
const uint8_t prc_signature[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'p', 'p', 'l'};

constexpr unsigned header_size = 78;
constexpr unsigned entry_size = 10;
constexpr uint16_t attr_resource_db = 0x0001;
// Seconds from 1904-01-01 to 1970-01-01.
constexpr uint32_t palm_epoch_shift = 2082844800u;

bool printable(uint8_t c) { return c >= 0x20 && c < 0x7F; }

bool four_printable(const uint8_t *p) {
  return printable(p[0]) && printable(p[1]) && printable(p[2]) && printable(p[3]);
}

int header_check_prc(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 512)
    return 0;
  // The name: printable text ending with a zero inside its field.
  unsigned name_length = 0;
  while (name_length < 32 && buffer[name_length] != 0) {
    if (!printable(buffer[name_length]))
      return 0;
    name_length++;
  }
  if (name_length == 0 || name_length == 32)
    return 0;
  if ((read_be16(buffer, 32) & attr_resource_db) == 0 || !four_printable(buffer + 64) ||
      read_be32(buffer, 72) != 0)
    return 0;
  const uint16_t count = read_be16(buffer, 76);
  if (count == 0)
    return 0;
  // The resource entries: four-letter types, data offsets in order past the list.
  uint32_t previous = header_size + entry_size * (uint32_t)count;
  for (unsigned i = 0; i < count && header_size + entry_size * (i + 1) <= buffer_size; i++) {
    const uint8_t *e = buffer + header_size + entry_size * i;
    const uint32_t offset = read_be32(e, 6);
    if (!four_printable(e) || offset < previous)
      return 0;
    previous = offset;
  }
  reset_carve_record(new_record);
  new_record->extension = "prc";
  const uint32_t modified = read_be32(buffer, 40);
  if (modified > palm_epoch_shift)
    new_record->mtime = (int64_t)(modified - palm_epoch_shift);
  new_record->min_size = previous;
  return 1;
}

void register_prc(format_stats_t *stats) {
  add_header_check(48, prc_signature, sizeof(prc_signature), header_check_prc, stats);
}

} // namespace

const format_descriptor_t format_prc = {.extension = "prc", .description = "Palm resource file",
                                        .register_checks = register_prc};
