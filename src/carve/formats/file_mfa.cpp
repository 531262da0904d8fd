// Multimedia Fusion 2 projects ("MMF2", version 4).
//
// The magic and version are all the carver knows of the layout: the candidate runs to the next
// header.
#include "carve/formats/format_list.h"

namespace {

void register_mfa(format_stats_t *stats);

} // namespace

const format_descriptor_t format_mfa = {
    .extension = "mfa", .description = "Multimedia Fusion project", .register_checks = register_mfa};

namespace {

int header_check_mfa(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "mfa";
  return 1;
}

const uint8_t sig_mfa[8] = {0x4D, 0x4D, 0x46, 0x32, 0x04, 0x00, 0x00, 0x00};

void register_mfa(format_stats_t *stats) { add_header_check(0, sig_mfa, 8, header_check_mfa, stats); }

} // namespace
