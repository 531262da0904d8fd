// Rollei digital camera raw pictures, which start with "DSC-Image". The header gives no length.
#include "carve/format_registry.h"
#include "carve/formats/format_list.h"

namespace {

int header_check_rdc(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "rdc";
  return 1;
}

void register_rdc(format_stats_t *stats) { add_header_check(0, "DSC-Image", 9, header_check_rdc, stats); }

} // namespace

const format_descriptor_t format_rdc = {
    .extension = "rdc", .description = "Rollei raw picture", .register_checks = register_rdc};
