// AppleWorks / ClarisWorks documents: the application's major version in byte 0 (1 to 6), two bytes
// of minor version and flags, then "BOBO" at 4. Nothing in the header gives the length.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {

int header_check_cwk(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  if (buffer[0] < 1 || buffer[0] > 6)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "cwk";
  return 1;
}

void register_cwk(format_stats_t *stats) {
  static const uint8_t signature[] = {'B', 'O', 'B', 'O'};
  add_header_check(4, signature, sizeof(signature), header_check_cwk, stats);
}

} // namespace

const format_descriptor_t format_cwk = {
    .extension = "cwk",
    .description = "AppleWorks",
    .max_size = 209715200ULL,
    .register_checks = register_cwk};
