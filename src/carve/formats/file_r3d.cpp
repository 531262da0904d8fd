// RED camera raw video clips.
//
// A clip is a sequence of atoms, each led by its big-endian 32-bit size and a four-character type;
// the first atom is the clip header, "RED1" or "RED2". The clip's length is not in that header.
#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

int header_check_r3d(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  (void)buffer_size;
  // The clip header atom holds at least its size, type and a few fields, and stays small.
  const uint32_t size = read_be32(buffer, 0);
  if (size < 16 || size > 65536)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "r3d";
  return 1;
}

void register_r3d(format_stats_t *stats) {
  add_header_check(4, "RED1", 4, header_check_r3d, stats);
  add_header_check(4, "RED2", 4, header_check_r3d, stats);
}

} // namespace

const format_descriptor_t format_r3d = {
    .extension = "r3d", .description = "RED digital camera raw video", .register_checks = register_r3d};
