// AutoSketch drawings open with the text line "AutoSketch drawing database" and CR LF; the drawing
// records that follow carry no overall length.
#include "carve/formats/format_list.h"

namespace {

const uint8_t skd_signature[29] = {
    0x41, 0x75, 0x74, 0x6F, 0x53, 0x6B, 0x65, 0x74, 0x63, 0x68, 0x20, 0x64,
    0x72, 0x61, 0x77, 0x69, 0x6E, 0x67, 0x20, 0x64, 0x61, 0x74, 0x61, 0x62,
    0x61, 0x73, 0x65, 0x0D, 0x0A};

// The signature is all the layout makes certain; the candidate runs to the next header.
int header_check_skd(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "skd";
  return 1;
}

void register_skd(format_stats_t *stats) {
  add_header_check(0, skd_signature, sizeof(skd_signature), header_check_skd, stats);
}

} // namespace

const format_descriptor_t format_skd = {.extension = "skd", .description = "AutoSketch drawing",
                                        .register_checks = register_skd};
