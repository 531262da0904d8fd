// Paint Shop Pro images.
//
// The 32-byte signature "Paint Shop Pro Image File" 0A 1A and five zero bytes is followed by the
// major and minor version (little-endian 16-bit). Then come the main blocks, each with a header of
// "~BK" 00, a 16-bit block id and the block's length after the header (32-bit); files of major
// version 3 have an extra 32-bit "initial data" length before it. The General Image Attributes
// block (id 0) comes first. Nothing follows the last main block, so the walk ends the file where
// the next block header fails to appear.
#include <cstring>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

constexpr unsigned largest_block_id = 64;

// The length of the main block header at p (major version 3 has the extra field).
unsigned block_header(bool v3) { return v3 ? 14 : 10; }

// state.cursor: the next block header; state.phase: 1 for major version 3; state.flags: set when
// the walk gave up.
int data_check_psp(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  handler_state_t &s = record->state;
  if (s.flags != 0)
    return DATA_CONTINUE;
  const uint64_t half = buffer_size / 2;
  const uint64_t window_end = record->size + half;
  const unsigned header = block_header(s.phase == 1);
  while (s.cursor + header <= window_end) {
    if (s.cursor + half < record->size) {
      s.flags = 1;
      return DATA_CONTINUE;
    }
    const uint8_t *p = buffer + (half + s.cursor - record->size);
    if (std::memcmp(p, "~BK\0", 4) != 0 || read_le16(p, 4) > largest_block_id) {
      record->expected_size = s.cursor;
      return DATA_STOP;
    }
    s.cursor += header + (uint64_t)read_le32(p, header - 4);
  }
  return DATA_CONTINUE;
}

int header_check_psp(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  (void)buffer_size;
  const unsigned major = read_le16(buffer, 32);
  if (major < 3 || major > 20 || read_le16(buffer, 34) > 20)
    return 0;
  // The General Image Attributes block.
  if (std::memcmp(buffer + 36, "~BK\0\0\0", 6) != 0)
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "psp";
  if (blocksize >= 16) {
    new_record->state.cursor = 36;
    new_record->state.phase = major == 3 ? 1 : 0;
    new_record->data_check = data_check_psp;
  }
  return 1;
}

void register_psp(format_stats_t *stats) {
  static const uint8_t psp_header[32] = {'P', 'a', 'i', 'n', 't', ' ', 'S', 'h', 'o', 'p', ' ',
                                         'P', 'r', 'o', ' ', 'I', 'm', 'a', 'g', 'e', ' ', 'F',
                                         'i', 'l', 'e', 0x0A, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00};
  add_header_check(0, psp_header, sizeof(psp_header), header_check_psp, stats);
}

} // namespace

const format_descriptor_t format_psp = {
    .extension = "psp", .description = "Paint Shop Pro Image File", .register_checks = register_psp};
