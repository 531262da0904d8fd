// HDF4 files.
//
// The 4-byte magic is followed by a chain of data descriptor blocks: a big-endian 16-bit count,
// the 32-bit offset of the next block (0 for the last), then count descriptors of 12 bytes (tag,
// reference, offset, length). Every data element lies where a descriptor says, so the file ends
// at the furthest element or descriptor block. The header check follows the chain as far as its
// buffer holds it; a chain that leaves the buffer gives no length.
#include <cstdint>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_hdf(format_stats_t *stats);
}

const format_descriptor_t format_hdf = {.extension = "hdf",
                                        .description = "Hierarchical Data Format 4",
                                        .max_size = 2147483647ULL,
                                        .register_checks = register_hdf};

namespace {

constexpr uint16_t tag_null = 1; // an unused descriptor
constexpr unsigned max_blocks = 64;

// The end of the file the descriptor block at offset at and its successors describe; 0 when a
// block is malformed, UINT64_MAX when the chain leaves the buffer.
uint64_t furthest_end(const uint8_t *buffer, uint64_t size, uint64_t at) {
  uint64_t furthest = 0;
  for (unsigned n = 0; n < max_blocks; n++) {
    if (at + 6 > size)
      return UINT64_MAX;
    const uint16_t count = read_be16(buffer, at);
    const uint32_t next = read_be32(buffer, at + 2);
    const uint64_t block_end = at + 6 + 12ULL * count;
    if (count == 0 || (next != 0 && next < block_end))
      return 0;
    if (block_end > size)
      return UINT64_MAX;
    if (block_end > furthest)
      furthest = block_end;
    for (uint64_t d = at + 6; d < block_end; d += 12) {
      const uint16_t tag = read_be16(buffer, d);
      const uint32_t offset = read_be32(buffer, d + 4);
      const uint32_t length = read_be32(buffer, d + 8);
      if (tag == tag_null || length == 0)
        continue;
      if (offset < 4 || (uint64_t)offset + length > 0x7FFFFFFFULL)
        return 0;
      if ((uint64_t)offset + length > furthest)
        furthest = (uint64_t)offset + length;
    }
    if (next == 0)
      return furthest;
    at = next;
  }
  return 0;
}

int header_check_hdf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 22)
    return 0;
  // The first descriptor block starts right after the magic and holds at least one descriptor.
  const uint16_t count = read_be16(buffer, 4);
  const uint32_t next = read_be32(buffer, 6);
  if (count == 0 || (next != 0 && next < 10 + 12ULL * count))
    return 0;
  const uint64_t end = furthest_end(buffer, buffer_size, 4);
  if (end == 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_hdf.extension;
  if (end != UINT64_MAX) {
    new_record->expected_size = end;
    new_record->data_check = data_check_size;
  }
  return 1;
}

const uint8_t hdf_magic[4] = {0x0E, 0x03, 0x13, 0x01};

void register_hdf(format_stats_t *stats) { add_header_check(0, hdf_magic, sizeof(hdf_magic), header_check_hdf, stats); }

} // namespace
