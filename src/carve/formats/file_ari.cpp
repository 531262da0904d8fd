// ARRIRAW camera frames (".ari").
//
// The header starts with "ARRI", the byte order mark 12 34 56 78 (the fields are little-endian) and
// the header size, 4096 bytes; the packed sensor data follow it. The header size is the least a
// frame can be.
#include "carve/formats/format_list.h"

namespace {

int header_check_ari(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "ari";
  new_record->min_size = 4096;
  return 1;
}

void register_ari(format_stats_t *stats) {
  static const uint8_t ari_signature[12] = {0x41, 0x52, 0x52, 0x49, 0x12, 0x34, 0x56, 0x78, 0x00, 0x10, 0x00, 0x00};
  add_header_check(0, ari_signature, sizeof(ari_signature), header_check_ari, stats);
}

} // namespace

const format_descriptor_t format_ari = {.extension = "ari",
                                        .description = "ARRIRAW image",
                                        .register_checks = register_ari};
