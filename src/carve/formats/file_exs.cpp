// Logic sampler instruments (.exs): the first chunk's tag 01 01 00 00 and its size 40.
// Nothing in the first bytes gives the file's length: a candidate runs to the next recognised header
// or the size limit.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {

const uint8_t signature_0[] = {0x01, 0x01, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00};

int header_check_exs(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "exs";
  return 1;
}

void register_exs(format_stats_t *stats) {
  add_header_check(0, signature_0, sizeof(signature_0), header_check_exs, stats);
}

} // namespace

const format_descriptor_t format_exs = {
    .extension = "exs",
    .description = "Apple Logic",
    .max_size = 1048576ULL,
    .register_checks = register_exs};
