// Contax N Digital raw pictures, marked by "ARECOYK" at 25. The header gives no length.
#include "carve/format_registry.h"
#include "carve/formats/format_list.h"

namespace {

int header_check_raw(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "raw";
  return 1;
}

void register_raw(format_stats_t *stats) { add_header_check(25, "ARECOYK", 7, header_check_raw, stats); }

} // namespace

const format_descriptor_t format_raw = {
    .extension = "raw", .description = "Contax/Kyocera raw picture", .register_checks = register_raw};
