// RFP pictures open with the text "URL3:ver3:"; the picture data that follow carry no overall length.
#include "carve/formats/format_list.h"

namespace {

const uint8_t rfp_signature[10] = {0x55, 0x52, 0x4C, 0x33, 0x3A, 0x76, 0x65, 0x72, 0x33, 0x3A};

// The signature is all the layout makes certain; the candidate runs to the next header.
int header_check_rfp(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "rfp";
  return 1;
}

void register_rfp(format_stats_t *stats) {
  add_header_check(0, rfp_signature, sizeof(rfp_signature), header_check_rfp, stats);
}

} // namespace

const format_descriptor_t format_rfp = {.extension = "rfp", .description = "Rainbow/ RFP picture",
                                        .register_checks = register_rfp};
