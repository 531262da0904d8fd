// Disk images tagged "SPCI" at offset 12.
// Nothing in the first bytes gives the file's length: a candidate runs to the next recognised header
// or the size limit.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {

const uint8_t signature_0[] = {0x53, 0x50, 0x43, 0x49};

int header_check_diskimage(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "diskimage";
  return 1;
}

void register_diskimage(format_stats_t *stats) {
  add_header_check(12, signature_0, sizeof(signature_0), header_check_diskimage, stats);
}

} // namespace

const format_descriptor_t format_diskimage = {
    .extension = "diskimage",
    .description = "Apple disk image (SPCI)",
    .register_checks = register_diskimage};
