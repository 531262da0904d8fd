// CATIA V5 documents: "V5_CFV2" and two zero bytes open them.
// Nothing in the first bytes gives the file's length: a candidate runs to the next recognised header
// or the size limit.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {

const uint8_t signature_0[] = {0x56, 0x35, 0x5F, 0x43, 0x46, 0x56, 0x32, 0x00, 0x00};

int header_check_catdrawing(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "catdrawing";
  return 1;
}

void register_catdrawing(format_stats_t *stats) {
  add_header_check(0, signature_0, sizeof(signature_0), header_check_catdrawing, stats);
}

} // namespace

const format_descriptor_t format_catdrawing = {
    .extension = "catdrawing",
    .description = "CATIA drawing",
    .register_checks = register_catdrawing};
