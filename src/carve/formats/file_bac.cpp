// Bacula backup volumes.
//
// A volume is a run of blocks, each with a 24-byte header in big-endian order: a checksum, the
// block's length (header included), the block's number (counted from 0), "BB02", the session id
// and the session time. The walk follows the blocks while each one carries "BB02" and the next
// number; the volume ends where that stops.
#include <cstdint>
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_bac(format_stats_t *stats);
}

const format_descriptor_t format_bac = {
    .extension = "bac", .description = "Bacula backup volume", .register_checks = register_bac};

namespace {

const uint8_t bac_magic[8] = {0x00, 0x00, 0x00, 0x00, 'B', 'B', '0', '2'};

constexpr uint32_t BLOCK_HEADER_SIZE = 24;
constexpr uint32_t MAX_BLOCK = 4000000; // the largest block the storage daemon writes

// The length of the block whose header is h, when it carries number; 0 otherwise.
uint32_t block_length(const uint8_t *h, uint32_t number) {
  const uint32_t length = read_be32(h, 4);
  if (std::memcmp(h + 12, "BB02", 4) != 0 || read_be32(h, 8) != number)
    return 0;
  if (length < BLOCK_HEADER_SIZE || length > MAX_BLOCK)
    return 0;
  return length;
}

// cursor: the next block's header; value[0]: its number.
int data_check_bac(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  handler_state_t &st = record->state;
  while (true) {
    // The volume holds at least the blocks seen whole (its length if another header ends it).
    if (st.cursor <= end)
      record->expected_size = st.cursor;
    if (st.cursor + BLOCK_HEADER_SIZE > end)
      return DATA_CONTINUE;
    if (st.cursor + half < record->size)
      return DATA_ERROR; // the walk never skips a header it has to read
    const uint32_t length = block_length(buffer + (half + st.cursor - record->size), (uint32_t)st.value[0]);
    if (length == 0)
      return DATA_STOP;
    st.cursor += length;
    st.value[0]++;
  }
}

int header_check_bac(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < BLOCK_HEADER_SIZE || block_length(buffer, 0) == 0)
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = format_bac.extension;
  if (blocksize >= BLOCK_HEADER_SIZE)
    new_record->data_check = data_check_bac;
  return 1;
}

void register_bac(format_stats_t *stats) { add_header_check(8, bac_magic, sizeof(bac_magic), header_check_bac, stats); }

} // namespace
