// QuickBooks files.
//
// A backup (.qbb) starts with the record 45 86 00 00 06 00 02 00 01 00. The company data file
// variant is recognised by two fixed fields at once: the 32-bit value 0x56 at offset 4 and the magic
// 5E BA 7A DA at offset 20; either field alone is far too weak to name a file, so both signatures
// lead to the same check, which asks for both. Neither form gives a length that is known here.
#include <cstring>

#include "carve/formats/format_list.h"

namespace {

const uint8_t qbb_backup[10] = {0x45, 0x86, 0x00, 0x00, 0x06, 0x00, 0x02, 0x00, 0x01, 0x00};
const uint8_t qbb_field_4[4] = {0x56, 0x00, 0x00, 0x00};
const uint8_t qbb_field_20[4] = {0x5E, 0xBA, 0x7A, 0xDA};

int header_check_qbb(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 24)
    return 0;
  if (std::memcmp(buffer, qbb_backup, sizeof(qbb_backup)) != 0 &&
      (std::memcmp(buffer + 4, qbb_field_4, 4) != 0 || std::memcmp(buffer + 20, qbb_field_20, 4) != 0))
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "qbb";
  return 1;
}

void register_qbb(format_stats_t *stats) {
  add_header_check(0, qbb_backup, sizeof(qbb_backup), header_check_qbb, stats);
  add_header_check(4, qbb_field_4, sizeof(qbb_field_4), header_check_qbb, stats);
  add_header_check(20, qbb_field_20, sizeof(qbb_field_20), header_check_qbb, stats);
}

} // namespace

const format_descriptor_t format_qbb = {.extension = "qbb", .description = "QuickBooks backup",
                                        .register_checks = register_qbb};
