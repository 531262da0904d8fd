// Apa documents: the document type name "com.apa.Document" stands at offset 8.
// Nothing in the first bytes gives the file's length: a candidate runs to the next recognised header
// or the size limit.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {

const uint8_t signature_0[] = {0x63, 0x6F, 0x6D, 0x2E, 0x61, 0x70, 0x61, 0x2E, 0x44, 0x6F, 0x63, 0x75, 0x6D, 0x65, 0x6E, 0x74};

int header_check_apa(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "apa";
  return 1;
}

void register_apa(format_stats_t *stats) {
  add_header_check(8, signature_0, sizeof(signature_0), header_check_apa, stats);
}

} // namespace

const format_descriptor_t format_apa = {
    .extension = "apa",
    .description = "Apa document (com.apa)",
    .register_checks = register_apa};
