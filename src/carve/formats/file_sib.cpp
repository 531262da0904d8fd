// Sibelius scores open with the byte 0x0F and the text "SIBELIUS"; the compressed score that follows
// carries no overall length.
#include "carve/formats/format_list.h"

namespace {

const uint8_t sib_signature[9] = {0x0F, 0x53, 0x49, 0x42, 0x45, 0x4C, 0x49, 0x55, 0x53};

// The signature is all the layout makes certain; the candidate runs to the next header.
int header_check_sib(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "sib";
  return 1;
}

void register_sib(format_stats_t *stats) {
  add_header_check(0, sib_signature, sizeof(sib_signature), header_check_sib, stats);
}

} // namespace

const format_descriptor_t format_sib = {.extension = "sib", .description = "Sibelius score",
                                        .register_checks = register_sib};
