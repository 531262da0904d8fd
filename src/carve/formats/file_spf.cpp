// ShadowProtect images open with "SPFI", the little-endian values 0x200 and 0x41; the image's
// extents that follow carry no overall length here.
#include "carve/formats/format_list.h"

namespace {

const uint8_t spf_signature[12] = {0x53, 0x50, 0x46, 0x49, 0x00, 0x02, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00};

// The signature is all the layout makes certain; the candidate runs to the next header.
int header_check_spf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "spf";
  return 1;
}

void register_spf(format_stats_t *stats) {
  add_header_check(0, spf_signature, sizeof(spf_signature), header_check_spf, stats);
}

} // namespace

const format_descriptor_t format_spf = {.extension = "spf", .description = "StorageCraft ShadowProtect image",
                                        .register_checks = register_spf};
