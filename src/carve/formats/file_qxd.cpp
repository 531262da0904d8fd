// QuarkXPress documents.
//
// A document starts with two zero bytes, the byte order ("MM" big-endian, "II" little-endian) and
// "XPR3", the generation tag; older files start with the tag itself. The document's pages and
// objects that follow carry no overall length.
#include "carve/formats/format_list.h"

namespace {

const uint8_t qxd_plain[4] = {'X', 'P', 'R', '3'};
const uint8_t qxd_intel[6] = {'I', 'I', 'X', 'P', 'R', '3'};
const uint8_t qxd_motorola[6] = {'M', 'M', 'X', 'P', 'R', '3'};

int header_check_qxd(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  (void)buffer;
  (void)buffer_size;
  reset_carve_record(new_record);
  new_record->extension = "qxd";
  return 1;
}

// With a byte order mark the two bytes before it are zero.
int header_check_qxd_ordered(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                             const carve_record_t *current, carve_record_t *new_record) {
  if (buffer[0] != 0 || buffer[1] != 0)
    return 0;
  return header_check_qxd(buffer, buffer_size, safe_header_only, current, new_record);
}

void register_qxd(format_stats_t *stats) {
  add_header_check(0, qxd_plain, sizeof(qxd_plain), header_check_qxd, stats);
  add_header_check(2, qxd_intel, sizeof(qxd_intel), header_check_qxd_ordered, stats);
  add_header_check(2, qxd_motorola, sizeof(qxd_motorola), header_check_qxd_ordered, stats);
}

} // namespace

const format_descriptor_t format_qxd = {.extension = "qxd", .description = "QuarkXpress Document",
                                        .register_checks = register_qxd};
