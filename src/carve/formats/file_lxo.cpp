// Modo scenes: an IFF file, "FORM", a big-endian 32-bit size and the form type "LXOB"; the form
// is the whole file, so its length is the size + 8.
#include <cstdint>
#include <cstring>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_lxo(format_stats_t *stats);
}

const format_descriptor_t format_lxo = {
    .extension = "lxo", .description = "Luxology modo scene", .register_checks = register_lxo};

namespace {

int header_check_lxo(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 20 || std::memcmp(buffer + 8, "LXOB", 4) != 0)
    return 0;
  const uint32_t size = read_be32(buffer, 4);
  if (size < 12)
    return 0; // the form type and at least one chunk header
  reset_carve_record(new_record);
  new_record->extension = format_lxo.extension;
  new_record->expected_size = (uint64_t)size + 8;
  new_record->data_check = data_check_size;
  return 1;
}

const uint8_t form[4] = {'F', 'O', 'R', 'M'};

void register_lxo(format_stats_t *stats) { add_header_check(0, form, sizeof(form), header_check_lxo, stats); }

} // namespace
