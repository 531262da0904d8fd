// ZoneAlarm quarantine info files ("zbex").
//
// The 20-byte header (the magic and its fixed version and size fields) is all the carver knows of
// the layout: the candidate runs to the next header.
#include "carve/formats/format_list.h"

namespace {

void register_info(format_stats_t *stats);

} // namespace

const format_descriptor_t format_info = {
    .extension = "info", .description = "ZoneAlarm / zbex info file", .register_checks = register_info};

namespace {

int header_check_info(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "info";
  return 1;
}

const uint8_t sig_info[20] = {0x7A, 0x62, 0x65, 0x78, 0x04, 0x00, 0x00, 0x4C, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00};

void register_info(format_stats_t *stats) { add_header_check(0, sig_info, 20, header_check_info, stats); }

} // namespace
