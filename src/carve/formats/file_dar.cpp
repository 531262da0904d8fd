// Disk ARchive (dar) slices.
//
// A slice opens with the magic 00 00 00 7B, the archive's 10-byte internal name, a flag telling
// whether this is the last slice ('T') or not ('N'), and the kind of header extension that follows
// ('N' none, 'S' the slice size, 'T' tagged fields). The archive's catalogue is at its end, found
// from a trailer, so candidates run as whole blocks.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {
void register_dar(format_stats_t *stats);
}

const format_descriptor_t format_dar = {
    .extension = "dar", .description = "DAR (Disk ARchive)", .register_checks = register_dar};

namespace {

const uint8_t dar_magic[4] = {0x00, 0x00, 0x00, 0x7B};

int header_check_dar(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 16)
    return 0;
  const uint8_t flag = buffer[14];
  const uint8_t extension = buffer[15];
  if ((flag != 'T' && flag != 'N') || (extension != 'N' && extension != 'S' && extension != 'T'))
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_dar.extension;
  return 1;
}

void register_dar(format_stats_t *stats) { add_header_check(0, dar_magic, sizeof(dar_magic), header_check_dar, stats); }

} // namespace
