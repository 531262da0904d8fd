// OneNote sections (.one).
//
// A section starts with a 1024-byte header: the file type GUID, the file's own GUID, a legacy
// version GUID that is zero, the file format GUID {109ADD3F-911B-49F5-A5D0-1791EDC8AED8}, four
// version numbers of the programs that wrote it, ... and at 196 the expected file length (64-bit
// little-endian), which is the file's exact size.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

void register_one(format_stats_t *stats);

} // namespace

const format_descriptor_t format_one = {
    .extension = "one", .description = "Microsoft OneNote", .register_checks = register_one};

namespace {

constexpr unsigned one_header_size = 1024;
constexpr unsigned legacy_version_guid = 32;
constexpr unsigned format_guid = 48;
constexpr unsigned expected_length = 196;
const uint8_t revision_store_guid[16] = {0x3F, 0xDD, 0x9A, 0x10, 0x1B, 0x91, 0xF5, 0x49,
                                         0xA5, 0xD0, 0x17, 0x91, 0xED, 0xC8, 0xAE, 0xD8};

int header_check_one(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < one_header_size || std::memcmp(buffer + format_guid, revision_store_guid, 16) != 0)
    return 0;
  for (unsigned i = 0; i < 16; i++)
    if (buffer[legacy_version_guid + i] != 0)
      return 0;
  const uint64_t length = read_le64(buffer, expected_length);
  reset_carve_record(new_record);
  new_record->extension = "one";
  if (length >= one_header_size && (length >> 40) == 0) {
    new_record->expected_size = length;
    new_record->data_check = data_check_size;
  }
  return 1;
}

const uint8_t sig_one[16] = {0xE4, 0x52, 0x5C, 0x7B, 0x8C, 0xD8, 0xA7, 0x4D,
                             0xAE, 0xB1, 0x53, 0x78, 0xD0, 0x29, 0x96, 0xD3};

void register_one(format_stats_t *stats) { add_header_check(0, sig_one, 16, header_check_one, stats); }

} // namespace
