// Quicken data files open with the magic AC 9E BD 8F followed by two zero bytes; the file is a set of
// fixed-size pages whose count the header does not state in a known place.
#include "carve/formats/format_list.h"

namespace {

const uint8_t qdf_signature[6] = {0xAC, 0x9E, 0xBD, 0x8F, 0x00, 0x00};

// The signature is all the layout makes certain; the candidate runs to the next header.
int header_check_qdf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "qdf";
  return 1;
}

void register_qdf(format_stats_t *stats) {
  add_header_check(0, qdf_signature, sizeof(qdf_signature), header_check_qdf, stats);
}

} // namespace

const format_descriptor_t format_qdf = {.extension = "qdf", .description = "Quicken data file",
                                        .register_checks = register_qdf};
