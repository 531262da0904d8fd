// SketchUp models open with a length-prefixed UTF-16LE string (FF FE FF, 14 characters): "SketchUp
// Model". The model's sections that follow carry no overall length.
#include "carve/formats/format_list.h"

namespace {

const uint8_t skp_signature[32] = {
    0xFF, 0xFE, 0xFF, 0x0E, 0x53, 0x00, 0x6B, 0x00, 0x65, 0x00, 0x74, 0x00,
    0x63, 0x00, 0x68, 0x00, 0x55, 0x00, 0x70, 0x00, 0x20, 0x00, 0x4D, 0x00,
    0x6F, 0x00, 0x64, 0x00, 0x65, 0x00, 0x6C, 0x00};

// The signature is all the layout makes certain; the candidate runs to the next header.
int header_check_skp(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "skp";
  return 1;
}

void register_skp(format_stats_t *stats) {
  add_header_check(0, skp_signature, sizeof(skp_signature), header_check_skp, stats);
}

} // namespace

const format_descriptor_t format_skp = {.extension = "skp", .description = "SketchUp", .max_size = 10485760ULL,
                                        .register_checks = register_skp};
