// Parity archive volumes (PAR 2.0).
//
// A volume is a run of packets, each with a 64-byte header: "PAR2\0PKT", the packet's length
// (64-bit little-endian, a multiple of 4, header included), the MD5 of the packet's body, the
// recovery set's id (the same in every packet of the set) and the packet type ("PAR 2.0\0" and a
// name). The candidate ends after the last packet of the set.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

void register_par2(format_stats_t *stats);

} // namespace

const format_descriptor_t format_par2 = {
    .extension = "par2", .description = "Parchive recovery set", .register_checks = register_par2};

namespace {

const uint8_t packet_magic[8] = {'P', 'A', 'R', '2', 0, 'P', 'K', 'T'};
const uint8_t type_prefix[8] = {'P', 'A', 'R', ' ', '2', '.', '0', 0};
constexpr unsigned packet_header = 64;
constexpr unsigned set_id_offset = 32;
constexpr unsigned type_offset = 48;

// A packet header of the set whose id is set_id; returns its length, 0 when it is not one.
uint64_t packet_length(const uint8_t *p, const uint8_t *set_id) {
  if (std::memcmp(p, packet_magic, 8) != 0 || std::memcmp(p + type_offset, type_prefix, 8) != 0)
    return 0;
  if (set_id != nullptr && std::memcmp(p + set_id_offset, set_id, 16) != 0)
    return 0;
  const uint64_t length = read_le64(p, 8);
  if (length < packet_header || length % 4 != 0 || (length >> 48) != 0)
    return 0;
  return length;
}

// state.cursor: offset of the next packet; state.value: the set id.
int data_check_par2(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  handler_state_t &s = record->state;
  while (s.cursor + packet_header <= end) {
    const uint8_t *p = buffer + (half + s.cursor - record->size);
    const uint64_t length = packet_length(p, reinterpret_cast<const uint8_t *>(s.value));
    if (length == 0) {
      record->expected_size = s.cursor;
      return DATA_STOP;
    }
    s.cursor += length;
  }
  return DATA_CONTINUE;
}

int header_check_par2(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < packet_header)
    return 0;
  const uint64_t length = packet_length(buffer, nullptr);
  if (length == 0)
    return 0;
  // A volume inside the file being carved (a set whose packets are walked) is not a new file.
  if (current != nullptr && current->stats != nullptr && current->stats->format == &format_par2)
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "par2";
  new_record->min_size = length;
  if (blocksize >= packet_header) {
    new_record->state.cursor = 0;
    std::memcpy(new_record->state.value, buffer + set_id_offset, 16);
    new_record->data_check = data_check_par2;
  }
  return 1;
}

void register_par2(format_stats_t *stats) { add_header_check(0, packet_magic, 8, header_check_par2, stats); }

} // namespace
