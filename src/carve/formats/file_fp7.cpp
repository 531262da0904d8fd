// FileMaker Pro 7 to 11 databases (.fp7).
//
// The file starts with the family header of the older .fp5 files followed by "HBAM7"; the rest is
// a tree of 4 KiB blocks whose count the first block does not record, so the candidate runs to the
// next header.
#include "carve/formats/format_list.h"

namespace {

void register_fp7(format_stats_t *stats);

} // namespace

const format_descriptor_t format_fp7 = {
    .extension = "fp7", .description = "FileMaker Pro 7", .register_checks = register_fp7};

namespace {

constexpr uint64_t fp7_block = 4096;

int header_check_fp7(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "fp7";
  new_record->min_size = fp7_block;
  return 1;
}

const uint8_t sig_fp7[20] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x05,
                             0x00, 0x02, 0x00, 0x02, 0xC0, 0x48, 0x42, 0x41, 0x4D, 0x37};

void register_fp7(format_stats_t *stats) { add_header_check(0, sig_fp7, 20, header_check_fp7, stats); }

} // namespace
