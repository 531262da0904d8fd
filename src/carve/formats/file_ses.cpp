// Cool Edit sessions open with the tag "COOLNESS"; the session records that follow carry no overall
// length.
#include "carve/formats/format_list.h"

namespace {

const uint8_t ses_signature[8] = {0x43, 0x4F, 0x4F, 0x4C, 0x4E, 0x45, 0x53, 0x53};

// The signature is all the layout makes certain; the candidate runs to the next header.
int header_check_ses(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "ses";
  return 1;
}

void register_ses(format_stats_t *stats) {
  add_header_check(0, ses_signature, sizeof(ses_signature), header_check_ses, stats);
}

} // namespace

const format_descriptor_t format_ses = {.extension = "ses", .description = "Cool Edit session",
                                        .register_checks = register_ses};
