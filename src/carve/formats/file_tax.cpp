// Tax return files of a tax-preparation program: "TTFN" and a 01 01 version; the length is not in
// the header.
#include "carve/formats/format_list.h"

namespace {

const uint8_t tax_signature[6] = {0x54, 0x54, 0x46, 0x4E, 0x01, 0x01};

int header_check_tax(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = format_tax.extension;
  return 1;
}

void register_tax(format_stats_t *stats) {
  add_header_check(0, tax_signature, sizeof(tax_signature), header_check_tax, stats);
}

} // namespace

const format_descriptor_t format_tax = {
    .extension = "tax",
    .description = "Turbo Tax",
    .max_size = 104857600ULL,
    .register_checks = register_tax};
