// OPIM data files ("OPIM0" and three zeros).
//
// The magic is all the carver knows of the layout: the candidate runs to the next header.
#include "carve/formats/format_list.h"

namespace {

void register_oci(format_stats_t *stats);

} // namespace

const format_descriptor_t format_oci = {
    .extension = "oci", .description = "OPIM / Oracle instance data", .register_checks = register_oci};

namespace {

int header_check_oci(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "oci";
  return 1;
}

const uint8_t sig_oci[8] = {0x4F, 0x50, 0x49, 0x4D, 0x30, 0x00, 0x00, 0x00};

void register_oci(format_stats_t *stats) { add_header_check(0, sig_oci, 8, header_check_oci, stats); }

} // namespace
