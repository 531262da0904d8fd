// Photoshop duotone options (".ado").
//
// The first ink's name is a Pascal string at 44, "Black" in the files Photoshop saves, padded with
// zeros; the options have no length field.
#include "carve/formats/format_list.h"

namespace {

int header_check_ado(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "ado";
  return 1;
}

void register_ado(format_stats_t *stats) {
  static const uint8_t ado_signature[8] = {0x05, 0x42, 0x6C, 0x61, 0x63, 0x6B, 0x00, 0x00};
  add_header_check(44, ado_signature, sizeof(ado_signature), header_check_ado, stats);
}

} // namespace

const format_descriptor_t format_ado = {.extension = "ado",
                                        .description = "Adobe Duotone options",
                                        .register_checks = register_ado};
