// Reason song files open with the text "Propellerheads Reason Song File"; the song data that follow
// carry no overall length.
#include "carve/formats/format_list.h"

namespace {

const uint8_t rns_signature[31] = {
    0x50, 0x72, 0x6F, 0x70, 0x65, 0x6C, 0x6C, 0x65, 0x72, 0x68, 0x65, 0x61,
    0x64, 0x73, 0x20, 0x52, 0x65, 0x61, 0x73, 0x6F, 0x6E, 0x20, 0x53, 0x6F,
    0x6E, 0x67, 0x20, 0x46, 0x69, 0x6C, 0x65};

// The signature is all the layout makes certain; the candidate runs to the next header.
int header_check_rns(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "rns";
  return 1;
}

void register_rns(format_stats_t *stats) {
  add_header_check(0, rns_signature, sizeof(rns_signature), header_check_rns, stats);
}

} // namespace

const format_descriptor_t format_rns = {.extension = "rns", .description = "Propellerheads Reason Song File",
                                        .register_checks = register_rns};
