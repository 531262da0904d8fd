// Professional disc metadata files: a short binary prefix, then the schema name
// "urn:schemas-professionalDisc".
// Nothing in the first bytes gives the file's length: a candidate runs to the next recognised header
// or the size limit.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {

const uint8_t signature_0[] = {0x00, 0x1F, 0x01, 0x34, 0x75, 0x72, 0x6E, 0x3A, 0x73, 0x63, 0x68, 0x65, 0x6D, 0x61, 0x73, 0x2D, 0x70, 0x72, 0x6F, 0x66, 0x65, 0x73, 0x73, 0x69, 0x6F, 0x6E, 0x61, 0x6C, 0x44, 0x69, 0x73, 0x63};

int header_check_bim(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "bim";
  return 1;
}

void register_bim(format_stats_t *stats) {
  add_header_check(0, signature_0, sizeof(signature_0), header_check_bim, stats);
}

} // namespace

const format_descriptor_t format_bim = {
    .extension = "bim",
    .description = "Bimmer/professional disc image",
    .register_checks = register_bim};
