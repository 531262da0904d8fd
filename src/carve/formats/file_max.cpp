// 3D Studio Max scenes saved in the compressed form that begins with "ViGFk". Nothing in the
// header states the file's length: the candidate runs to the next header.
#include <cstdint>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_max(format_stats_t *stats);
}

const format_descriptor_t format_max = {
    .extension = "max", .description = "3D Studio Max scene", .register_checks = register_max};

namespace {

int header_check_max(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  (void)buffer;
  if (buffer_size < 16)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_max.extension;
  return 1;
}

const uint8_t signature[] = {'V', 'i', 'G', 'F', 'k'};

void register_max(format_stats_t *stats) {
  add_header_check(0, signature, sizeof(signature), header_check_max, stats);
}

} // namespace
