// InDesign documents.
//
// The file is made of 4096-byte pages. Pages 0 and 1 are two copies of the master page, written in
// turn: the document GUID, "DOCUMENT", the byte order of the object streams (1 little-endian, 2
// big-endian), ..., a sequence number (64-bit little-endian at 264, the copy with the higher one is
// current) and the number of database pages (32-bit little-endian at 280). After the database
// pages come the contiguous objects (the XMP packet and others): a 32-byte header starting with
// the GUID DE393979-5188-4B6C-8E63-EEF8EEE0DF40 and holding the stream length (32-bit
// little-endian at 24), the stream, and a 32-byte trailer. The file ends after the last of them.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

void register_indd(format_stats_t *stats);

} // namespace

const format_descriptor_t format_indd = {
    .extension = "indd", .description = "InDesign File", .header_gap = 8192, .register_checks = register_indd};

namespace {

constexpr uint64_t page_size = 4096;
constexpr unsigned sequence_offset = 264;
constexpr unsigned pages_offset = 280;
constexpr unsigned object_header = 32;
constexpr unsigned object_trailer = 32;
const uint8_t master_magic[24] = {0x06, 0x06, 0xED, 0xF5, 0xD8, 0x1D, 0x46, 0xE5, 0xBD, 0x31, 0xEF, 0xE7,
                                  0xFE, 0x74, 0xB7, 0x1D, 'D',  'O',  'C',  'U',  'M',  'E',  'N',  'T'};
const uint8_t object_guid[16] = {0xDE, 0x39, 0x39, 0x79, 0x51, 0x88, 0x4B, 0x6C,
                                 0x8E, 0x63, 0xEE, 0xF8, 0xEE, 0xE0, 0xDF, 0x40};

bool master_page(const uint8_t *p) { return std::memcmp(p, master_magic, 24) == 0 && (p[24] == 1 || p[24] == 2); }

// state.cursor: offset of the next contiguous object.
int data_check_indd(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  handler_state_t &s = record->state;
  while (s.cursor + object_header <= end) {
    const uint8_t *h = buffer + (half + s.cursor - record->size);
    if (std::memcmp(h, object_guid, 16) != 0) {
      record->expected_size = s.cursor;
      return DATA_STOP;
    }
    s.cursor += object_header + (uint64_t)read_le32(h, 24) + object_trailer;
  }
  return DATA_CONTINUE;
}

int header_check_indd(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 2 * page_size || !master_page(buffer) || !master_page(buffer + page_size))
    return 0;
  const uint8_t *master = read_le64(buffer, sequence_offset) >= read_le64(buffer + page_size, sequence_offset)
                              ? buffer
                              : buffer + page_size;
  const uint32_t pages = read_le32(master, pages_offset);
  if (pages < 2)
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "indd";
  new_record->min_size = pages * page_size;
  if (blocksize >= object_header) {
    new_record->state.cursor = pages * page_size;
    new_record->data_check = data_check_indd;
  }
  return 1;
}

void register_indd(format_stats_t *stats) { add_header_check(0, master_magic, 24, header_check_indd, stats); }

} // namespace
