// Disk ARchive (dar) slices.
//
// A slice opens with the magic 00 00 00 7B, the archive's 10-byte internal name, a flag byte
// ('T' for the last slice, 'N' or 'E' for the others) and the kind of header extension that
// follows: 'S', the slice size as an infinint, or, in current versions, 'T', a list of tagged
// fields whose count is an infinint (here a one-group preamble 80 and four bytes) and whose first
// tag is a 16-bit type. Infinints open with a preamble of one set bit. Slices without an extension
// ('N') have nothing more to check and are left out: the magic alone is a common big-endian 123.
// The archive's catalogue is at its end, found from a trailer, so candidates run as whole blocks.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {
void register_dar(format_stats_t *stats);
}

const format_descriptor_t format_dar = {
    .extension = "dar", .description = "DAR (Disk ARchive)", .register_checks = register_dar};

namespace {

const uint8_t dar_magic[4] = {0x00, 0x00, 0x00, 0x7B};

constexpr uint8_t MAX_FIELDS = 16;

int header_check_dar(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 22)
    return 0;
  const uint8_t flag = buffer[14];
  const uint8_t extension = buffer[15];
  if (flag != 'T' && flag != 'N' && flag != 'E')
    return 0;
  if (extension == 'T') {
    // Count: 80 00 00 00 n with a handful of fields, then the first field's type, below 256.
    if (buffer[16] != 0x80 || buffer[17] != 0 || buffer[18] != 0 || buffer[19] != 0 || buffer[20] == 0 ||
        buffer[20] > MAX_FIELDS || buffer[21] != 0)
      return 0;
  } else if (extension == 'S') {
    const uint8_t preamble = buffer[16];
    if (preamble == 0 || (preamble & (preamble - 1)) != 0)
      return 0;
  } else {
    return 0;
  }
  reset_carve_record(new_record);
  new_record->extension = format_dar.extension;
  return 1;
}

void register_dar(format_stats_t *stats) { add_header_check(0, dar_magic, sizeof(dar_magic), header_check_dar, stats); }

} // namespace
