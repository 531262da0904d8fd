// FileMaker Pro 5 databases (.fp5).
//
// The file starts with a 16-byte header naming the program family and the file version; the rest
// is a tree of 1 KiB blocks whose count the first block does not record, so the candidate runs to
// the next header.
#include "carve/formats/format_list.h"

namespace {

void register_fp5(format_stats_t *stats);

} // namespace

const format_descriptor_t format_fp5 = {
    .extension = "fp5", .description = "FileMaker Pro 5", .register_checks = register_fp5};

namespace {

constexpr uint64_t fp5_block = 1024;

int header_check_fp5(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "fp5";
  new_record->min_size = fp5_block;
  return 1;
}

const uint8_t sig_fp5[16] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01,
                             0x00, 0x05, 0x00, 0x02, 0x00, 0x02, 0xC0, 0x00};

void register_fp5(format_stats_t *stats) { add_header_check(0, sig_fp5, 16, header_check_fp5, stats); }

} // namespace
