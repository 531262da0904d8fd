// Final Cut Pro projects: A2 followed by "KeyG", the start of the project's archived key graph.
// Nothing after gives the length: candidates run as whole blocks.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {
void register_fcp(format_stats_t *stats);
}

const format_descriptor_t format_fcp = {
    .extension = "fcp", .description = "Final Cut Pro project", .register_checks = register_fcp};

namespace {

const uint8_t fcp_magic[5] = {0xA2, 'K', 'e', 'y', 'G'};

int header_check_fcp(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = format_fcp.extension;
  return 1;
}

void register_fcp(format_stats_t *stats) { add_header_check(0, fcp_magic, sizeof(fcp_magic), header_check_fcp, stats); }

} // namespace
