// StuffIt archives (.sit).
//
// A StuffIt 5 archive opens with an 80-byte text line, "StuffIt (c)1997-" and the rest of the
// copyright notice; then, at 82, the format version 5, a flags byte and the archive's total length
// (big-endian 32-bit at 84). Archives made by the 7100 tools open with the text "7100 3.3D 7100"
// and carry no length that is known here.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t sit_3d_signature[14] = {'7', '1', '0', '0', ' ', '3', '.', '3', 'D', ' ', '7', '1', '0', '0'};
const uint8_t sit5_signature[7] = {'S', 't', 'u', 'f', 'f', 'I', 't'};

constexpr unsigned sit5_header = 100; // text line, version, flags, length, the entry pointers

int header_check_sit_3d(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                        const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "sit";
  return 1;
}

int header_check_sit5(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < sit5_header || std::memcmp(buffer + 7, " (c)1997-", 9) != 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "sit";
  const uint32_t length = read_be32(buffer, 84);
  if (buffer[82] == 5 && length >= sit5_header) {
    new_record->expected_size = length;
    new_record->data_check = data_check_size;
  }
  return 1;
}

void register_sit_3d(format_stats_t *stats) {
  add_header_check(0, sit_3d_signature, sizeof(sit_3d_signature), header_check_sit_3d, stats);
}

void register_sit(format_stats_t *stats) {
  add_header_check(0, sit5_signature, sizeof(sit5_signature), header_check_sit5, stats);
}

} // namespace

const format_descriptor_t format_sit_3d = {.extension = "sit", .description = "SIT archive (7100 3.3D)",
                                           .register_checks = register_sit_3d};
const format_descriptor_t format_sit = {.extension = "sit", .description = "StuffIt archive",
                                        .register_checks = register_sit};
