// VectorWorks (MiniCAD) drawings: the product name at offset 14 of the file header. Nothing in
// the header states the file's length: the candidate runs to the next header.
#include <cstdint>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_mcd(format_stats_t *stats);
}

const format_descriptor_t format_mcd = {
    .extension = "mcd", .description = "VectorWorks document", .register_checks = register_mcd};

namespace {

int header_check_mcd(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  (void)buffer;
  if (buffer_size < 32)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_mcd.extension;
  return 1;
}

const uint8_t signature[] = {'V', 'e', 'c', 't', 'o', 'r', 'W', 'o', 'r', 'k', 's'};

void register_mcd(format_stats_t *stats) {
  add_header_check(14, signature, sizeof(signature), header_check_mcd, stats);
}

} // namespace
