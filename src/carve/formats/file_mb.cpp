// Maya binary scenes: an IFF-like file of 4-byte-aligned groups, "FOR4", a big-endian 32-bit size
// and the group type "Maya" (also written "MAYA" or "MPLE"), whose first child is another "FOR4"
// group. The top group is the whole file: its length is the size + 8.
#include <cstdint>
#include <cstring>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_mb(format_stats_t *stats);
}

const format_descriptor_t format_mb = {
    .extension = "mb", .description = "Maya binary scene", .register_checks = register_mb};

namespace {

int header_check_mb(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 24 || std::memcmp(buffer, "FOR4", 4) != 0)
    return 0;
  const uint32_t size = read_be32(buffer, 4);
  const uint32_t child = read_be32(buffer, 16);
  // The first child group (header, type) lies inside the top one.
  if (size < 16 || child < 4 || (uint64_t)child + 8 > (uint64_t)size - 4)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_mb.extension;
  new_record->expected_size = (uint64_t)size + 8;
  new_record->data_check = data_check_size;
  return 1;
}

const char types[3][9] = {"MayaFOR4", "MAYAFOR4", "MPLEFOR4"};

void register_mb(format_stats_t *stats) {
  for (const char *t : types)
    add_header_check(8, t, 8, header_check_mb, stats);
}

} // namespace
