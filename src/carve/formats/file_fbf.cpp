// Symantec backup files ("SymBakUp  1.0", a newline, 1A 01). The header gives no length: candidates
// run as whole blocks.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {
void register_fbf(format_stats_t *stats);
}

const format_descriptor_t format_fbf = {
    .extension = "fbf", .description = "Symantec backup (fbf)", .register_checks = register_fbf};

namespace {

const uint8_t fbf_magic[16] = {0x53, 0x79, 0x6D, 0x42, 0x61, 0x6B, 0x55, 0x70, 0x20, 0x20, 0x31, 0x2E, 0x30, 0x0A, 0x1A, 0x01};

int header_check_fbf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                   const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = format_fbf.extension;
  return 1;
}

void register_fbf(format_stats_t *stats) {
  add_header_check(0, fbf_magic, sizeof(fbf_magic), header_check_fbf, stats);
}

} // namespace
