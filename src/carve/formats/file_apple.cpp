// AppleDouble files (the "._name" companions that keep a Mac file's resource fork and Finder
// information on other file systems).
//
// The header: magic 00 05 16 07, version 00 02 00 00, 16 filler bytes (zero in version 2), the
// entry count (16-bit big-endian), then one 12-byte descriptor per entry: its id (1-15), its file
// offset and its length (32-bit big-endian). The file ends with the furthest entry.
#include <algorithm>
#include <cstdint>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_apple(format_stats_t *stats);
}

const format_descriptor_t format_apple = {
    .extension = "apple", .description = "AppleSingle/AppleDouble", .register_checks = register_apple};

namespace {

const uint8_t appledouble_magic[8] = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};

constexpr unsigned HEADER_SIZE = 26;
constexpr unsigned ENTRY_SIZE = 12;
constexpr unsigned MAX_ENTRY_ID = 15;

int header_check_apple(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                       const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < HEADER_SIZE)
    return 0;
  for (unsigned i = 8; i < 24; i++)
    if (buffer[i] != 0)
      return 0;
  const unsigned entries = read_be16(buffer, 24);
  const uint64_t table_end = HEADER_SIZE + (uint64_t)entries * ENTRY_SIZE;
  if (entries == 0 || table_end > buffer_size)
    return 0;
  uint64_t end = table_end;
  for (unsigned i = 0; i < entries; i++) {
    const uint8_t *e = buffer + HEADER_SIZE + i * ENTRY_SIZE;
    const uint32_t id = read_be32(e, 0);
    const uint32_t offset = read_be32(e, 4);
    if (id == 0 || id > MAX_ENTRY_ID || offset < table_end)
      return 0;
    end = std::max(end, (uint64_t)offset + read_be32(e, 8));
  }
  reset_carve_record(new_record);
  new_record->extension = format_apple.extension;
  new_record->expected_size = end;
  new_record->data_check = data_check_size;
  return 1;
}

void register_apple(format_stats_t *stats) {
  add_header_check(0, appledouble_magic, sizeof(appledouble_magic), header_check_apple, stats);
}

} // namespace
