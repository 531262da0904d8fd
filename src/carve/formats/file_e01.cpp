// Expert Witness (EWF) disk image segments, ".E01" and the following ones.
//
// The file header: "EVF" 09 0D 0A FF 00, a 01 byte, the segment number (16-bit, from 1) and a
// zero 16-bit field. Sections follow from offset 13, chained: each starts with a 76-byte
// descriptor (a 16-byte type name, the file offset of the next section, the section's size, 40
// padding bytes and the Adler-32 of the descriptor's first 72 bytes). The last section of a
// segment, "done" (last segment) or "next", points at itself; the segment ends with its
// descriptor. The walk follows the chain to it.
#include <zlib.h>

#include <cstdint>
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_e01(format_stats_t *stats);
}

const format_descriptor_t format_e01 = {
    .extension = "e01", .description = "Expert Witness disk image", .register_checks = register_e01};

namespace {

const uint8_t evf_magic[9] = {'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00, 0x01};

constexpr unsigned FIRST_SECTION = 13;
constexpr unsigned DESCRIPTOR_SIZE = 76;
constexpr unsigned CHECKED_SIZE = 72;

bool descriptor_ok(const uint8_t *d) { return adler32(1, d, CHECKED_SIZE) == read_le32(d, CHECKED_SIZE); }

bool last_section(const uint8_t *d) {
  return std::memcmp(d, "done\0", 5) == 0 || std::memcmp(d, "next\0", 5) == 0;
}

// The walk's structure broke: the image keeps whole blocks.
int give_up(carve_record_t *record) {
  record->data_check = nullptr;
  record->expected_size = 0;
  return DATA_CONTINUE;
}

// cursor: the next section's descriptor.
int data_check_e01(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  handler_state_t &st = record->state;
  while (st.cursor + DESCRIPTOR_SIZE <= end) {
    if (st.cursor + half < record->size)
      return give_up(record);
    const uint8_t *d = buffer + (half + st.cursor - record->size);
    if (!descriptor_ok(d))
      return give_up(record);
    if (last_section(d)) {
      record->expected_size = st.cursor + DESCRIPTOR_SIZE;
      return DATA_STOP;
    }
    const uint64_t next = read_le64(d, 16);
    if (next < st.cursor + DESCRIPTOR_SIZE)
      return give_up(record);
    st.cursor = next;
  }
  return DATA_CONTINUE;
}

int header_check_e01(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < FIRST_SECTION + DESCRIPTOR_SIZE)
    return 0;
  if (read_le16(buffer, 9) == 0 || read_le16(buffer, 11) != 0)
    return 0;
  if (!descriptor_ok(buffer + FIRST_SECTION))
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = format_e01.extension;
  if (blocksize >= DESCRIPTOR_SIZE) {
    new_record->state.cursor = FIRST_SECTION;
    new_record->data_check = data_check_e01;
  }
  return 1;
}

void register_e01(format_stats_t *stats) { add_header_check(0, evf_magic, sizeof(evf_magic), header_check_e01, stats); }

} // namespace
