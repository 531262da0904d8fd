// Oracle export dumps (the "exp" utility): 03 00 01, "EXPORT:V" and the exporting release as
// "NN.NN.NN" (for example "10.02.01"), then a newline and the export's settings. No length is
// stored: candidates run as whole blocks.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {
void register_dmp(format_stats_t *stats);
}

const format_descriptor_t format_dmp = {
    .extension = "dmp", .description = "Oracle export dump", .register_checks = register_dmp};

namespace {

const uint8_t dmp_magic[11] = {0x03, 0x00, 0x01, 'E', 'X', 'P', 'O', 'R', 'T', ':', 'V'};

bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

int header_check_dmp(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 16)
    return 0;
  // The release: two digits and a dot.
  if (!digit(buffer[11]) || !digit(buffer[12]) || buffer[13] != '.')
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_dmp.extension;
  return 1;
}

void register_dmp(format_stats_t *stats) { add_header_check(0, dmp_magic, sizeof(dmp_magic), header_check_dmp, stats); }

} // namespace
