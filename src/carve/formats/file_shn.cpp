// Shorten audio: "ajkg" and the format version 2, then a bit stream of Rice-coded parameters and
// samples. The stream has no byte length and no end marker aligned to bytes, so the candidate runs to
// the next header.
#include "carve/formats/format_list.h"

namespace {

const uint8_t shn_signature[5] = {0x61, 0x6A, 0x6B, 0x67, 0x02};

// The signature is all the layout makes certain; the candidate runs to the next header.
int header_check_shn(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "shn";
  return 1;
}

void register_shn(format_stats_t *stats) {
  add_header_check(0, shn_signature, sizeof(shn_signature), header_check_shn, stats);
}

} // namespace

const format_descriptor_t format_shn = {.extension = "shn", .description = "Shorten audio",
                                        .register_checks = register_shn};
