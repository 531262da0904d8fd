// IncrediMail message store files: the product name follows three zero bytes at offset 1. Nothing
// in the header states the file's length: the candidate runs to the next header.
#include <cstdint>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_imb(format_stats_t *stats);
}

const format_descriptor_t format_imb = {
    .extension = "imb", .description = "IncrediMail", .register_checks = register_imb};

namespace {

int header_check_imb(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  (void)buffer;
  if (buffer_size < 16)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_imb.extension;
  return 1;
}

const uint8_t signature[] = {0x00, 0x00, 0x00, 'I', 'n', 'c', 'r', 'e', 'd', 'i', 'm', 'a', 'i', 'l', ' '};

void register_imb(format_stats_t *stats) {
  add_header_check(1, signature, sizeof(signature), header_check_imb, stats);
}

} // namespace
