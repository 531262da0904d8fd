// NX manufacturing tool paths: a "#UGC:2 MFG_TOOL_PATH" text header, then binary part data.
#include "carve/formats/format_list.h"

namespace {

// Recognises a file by a 20-byte text signature at offset 0 alone: the check reads nothing more
// from the buffer, accepts each match, and sets only the extension, with no expected size or data
// check.
const uint8_t tph_signature[20] = {0x23, 0x55, 0x47, 0x43, 0x3A, 0x32, 0x20, 0x4D, 0x46, 0x47, 0x5F, 0x54, 0x4F, 0x4F, 0x4C, 0x5F, 0x50, 0x41, 0x54, 0x48};

int header_check_tph(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  // The reset comes first so that it cannot wipe the extension.
  reset_carve_record(new_record);
  new_record->extension = format_tph.extension;
  return 1;
}

void register_tph(format_stats_t *stats) {
  add_header_check(0, tph_signature, sizeof(tph_signature), header_check_tph, stats);
}

} // namespace

const format_descriptor_t format_tph = {
    .extension = "tph",
    .description = "Unigraphics/NX tool path",
    .register_checks = register_tph};
