// 1C:Enterprise 8 databases: "1CDBMSV8", then the format version as bytes (8, 0..3, ...). The
// database is a run of pages whose count the version's layout stores differently: candidates run
// as whole blocks.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {
void register_1cd(format_stats_t *stats);
}

const format_descriptor_t format_1cd = {
    .extension = "1cd", .description = "1C:Enterprise database", .register_checks = register_1cd};

namespace {

const uint8_t onecd_magic[9] = {'1', 'C', 'D', 'B', 'M', 'S', 'V', '8', 0x08};

constexpr uint8_t MAX_MINOR_VERSION = 3; // 8.0, 8.1, 8.2 and 8.3

int header_check_1cd(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 16 || buffer[9] > MAX_MINOR_VERSION)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_1cd.extension;
  return 1;
}

void register_1cd(format_stats_t *stats) {
  add_header_check(0, onecd_magic, sizeof(onecd_magic), header_check_1cd, stats);
}

} // namespace
