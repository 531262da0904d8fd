// HFS+ and HFSX volume headers ("H+" version 4, "HX" version 5), found at a block start when the
// volume's first kilobyte is lost. Only the header is kept (the descriptor limits the candidate
// to 2 KiB and does not recover it): it tells where a volume was.
//
// Big-endian fields: attributes (4), last mounted version (8), journal block (12), dates (16-31),
// file and folder counts (32, 36), allocation block size (40, a power of two of at least 512),
// total blocks (44, non-zero), free blocks (48, at most the total).
#include <cstdint>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_hfsp(format_stats_t *stats);
}

const format_descriptor_t format_hfsp = {.extension = "hfsp",
                                         .description = "HFS+/HFSX",
                                         .max_size = 2048ULL,
                                         .recover = 0,
                                         .register_checks = register_hfsp};

namespace {

int header_check_hfsp(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 64)
    return 0;
  const uint32_t block_size = read_be32(buffer, 40);
  const uint32_t total = read_be32(buffer, 44);
  const uint32_t free_blocks = read_be32(buffer, 48);
  if (block_size < 512 || (block_size & (block_size - 1)) != 0 || total == 0 || free_blocks > total)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_hfsp.extension;
  return 1;
}

const uint8_t hfs_plus[4] = {'H', '+', 0x00, 0x04};
const uint8_t hfsx[4] = {'H', 'X', 0x00, 0x05};

void register_hfsp(format_stats_t *stats) {
  add_header_check(0, hfs_plus, sizeof(hfs_plus), header_check_hfsp, stats);
  add_header_check(0, hfsx, sizeof(hfsx), header_check_hfsp, stats);
}

} // namespace
