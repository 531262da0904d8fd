// Outlook nickname (auto-complete) files (.nk2).
//
// The file starts with the magic BAADF00D and the version 10 (both 32-bit little-endian); the rows
// of recipients that follow do not record the file's length, so the candidate runs to the next
// header.
#include "carve/formats/format_list.h"

namespace {

void register_nk2(format_stats_t *stats);

} // namespace

const format_descriptor_t format_nk2 = {
    .extension = "nk2", .description = "Outlook Nickfile", .max_size = 104857600ULL, .register_checks = register_nk2};

namespace {

int header_check_nk2(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "nk2";
  return 1;
}

const uint8_t sig_nk2[8] = {0x0D, 0xF0, 0xAD, 0xBA, 0x0A, 0x00, 0x00, 0x00};

void register_nk2(format_stats_t *stats) { add_header_check(0, sig_nk2, 8, header_check_nk2, stats); }

} // namespace
