// Windows imaging archives (.wim): a 208-byte header with four resource descriptors (lookup table,
// XML data, boot metadata, integrity table), each a 56-bit stored size, a flags byte, a 64-bit
// offset and the original size. The archive ends where the furthest resource ends, or at the
// header when it has none.
#include <algorithm>
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t wim_signature[8] = {'M', 'S', 'W', 'I', 'M', 0, 0, 0};

constexpr uint32_t WIM_HEADER_SIZE = 208;
const unsigned wim_resources[4] = {48, 72, 96, 124};

int header_check_wim(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  if (read_le32(buffer, 8) != WIM_HEADER_SIZE)
    return 0;
  // Major version 1 (0x10900 to 0x10E00 and the solid 0xE00).
  const uint32_t version = read_le32(buffer, 12);
  if (version != 0xE00 && (version < 0x10900 || version > 0x10E00))
    return 0;
  const uint16_t part = read_le16(buffer, 40);
  const uint16_t parts = read_le16(buffer, 42);
  if (part == 0 || part > parts)
    return 0;
  // The reserved bytes after the integrity descriptor are zero.
  for (unsigned i = 148; i < WIM_HEADER_SIZE; i++)
    if (buffer[i] != 0)
      return 0;
  uint64_t end = WIM_HEADER_SIZE;
  for (unsigned at : wim_resources) {
    const uint64_t stored = read_le64(buffer, at) & 0x00FFFFFFFFFFFFFFULL;
    const uint64_t offset = read_le64(buffer, at + 8);
    if (stored == 0)
      continue;
    if (offset < WIM_HEADER_SIZE || offset + stored < offset)
      return 0;
    end = std::max(end, offset + stored);
  }
  reset_carve_record(new_record);
  new_record->extension = format_wim.extension;
  new_record->expected_size = end;
  new_record->data_check = data_check_size;
  return 1;
}

void register_wim(format_stats_t *stats) {
  add_header_check(0, wim_signature, sizeof(wim_signature), header_check_wim, stats);
}

} // namespace

const format_descriptor_t format_wim = {
    .extension = "wim",
    .description = "Windows imaging format",
    .register_checks = register_wim};
