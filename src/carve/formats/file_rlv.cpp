// RLV video files open with "rvl" and a zero byte; the frame data carry no overall length.
#include "carve/formats/format_list.h"

namespace {

const uint8_t rlv_signature[4] = {0x72, 0x76, 0x6C, 0x00};

// The signature is all the layout makes certain; the candidate runs to the next header.
int header_check_rlv(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "rlv";
  return 1;
}

void register_rlv(format_stats_t *stats) {
  add_header_check(0, rlv_signature, sizeof(rlv_signature), header_check_rlv, stats);
}

} // namespace

const format_descriptor_t format_rlv = {.extension = "rlv", .description = "RLV video",
                                        .register_checks = register_rlv};
