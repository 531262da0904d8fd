// Apple QuickTake 100 pictures open with "qktk" and the big-endian value 8. The compressed picture
// data that follow have no stated length, so the candidate is bounded by the maximum size.
#include "carve/formats/format_list.h"

namespace {

const uint8_t qkt_signature[8] = {0x71, 0x6B, 0x74, 0x6B, 0x00, 0x00, 0x00, 0x08};

// The signature is all the layout makes certain; the candidate runs to the next header.
int header_check_qkt(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "qkt";
  return 1;
}

void register_qkt(format_stats_t *stats) {
  add_header_check(0, qkt_signature, sizeof(qkt_signature), header_check_qkt, stats);
}

} // namespace

const format_descriptor_t format_qkt = {.extension = "qkt", .description = "Apple QuickTake 100",
                                        .max_size = 1073741824ULL,
                                        .register_checks = register_qkt};
