// Drive-image backups (.v2i): "$CAN" header.
#include "carve/formats/format_list.h"

namespace {

// Recognises a block by four signature bytes at its start and accepts it without further tests.
// The check resets the new record and then names the extension; it sets neither an expected size
// nor a data check.
const uint8_t v2i_signature[4] = {0x24, 0x43, 0x41, 0x4E};

int header_check_v2i(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = format_v2i.extension;
  return 1;
}

void register_v2i(format_stats_t *stats) {
  add_header_check(0, v2i_signature, sizeof(v2i_signature), header_check_v2i, stats);
}

} // namespace

const format_descriptor_t format_v2i = {
    .extension = "v2i",
    .description = "Norton Ghost / Drive image (v2i)",
    .register_checks = register_v2i};
