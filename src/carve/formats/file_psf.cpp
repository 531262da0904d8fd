// Print Shop documents: a 12-byte preamble, then the document tag "PSD5RDOC". The rest of the file
// is the program's own record stream, with no overall length.
#include "carve/formats/format_list.h"

namespace {

const uint8_t psf_signature[8] = {0x50, 0x53, 0x44, 0x35, 0x52, 0x44, 0x4F, 0x43};

// The signature is all the layout makes certain; the candidate runs to the next header.
int header_check_psf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "psf";
  return 1;
}

void register_psf(format_stats_t *stats) {
  add_header_check(12, psf_signature, sizeof(psf_signature), header_check_psf, stats);
}

} // namespace

const format_descriptor_t format_psf = {.extension = "psf", .description = "Print Shop document",
                                        .register_checks = register_psf};
