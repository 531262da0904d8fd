// Dalvik executables (Android).
//
// The header: "dex" and a newline, a three-digit format version and a zero byte, an Adler-32 and
// a SHA-1 of the rest of the file, the file size (32-bit little-endian at 32), the header size
// (0x70) and the endian tag 0x12345678. The file size is the candidate's length.
#include <cstdint>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_dex(format_stats_t *stats);
}

const format_descriptor_t format_dex = {
    .extension = "dex", .description = "Dalvik executable", .register_checks = register_dex};

namespace {

const uint8_t dex_magic[4] = {'d', 'e', 'x', '\n'};

constexpr uint32_t DEX_HEADER_SIZE = 0x70;
constexpr uint32_t ENDIAN_CONSTANT = 0x12345678;

bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

int header_check_dex(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < DEX_HEADER_SIZE)
    return 0;
  if (!digit(buffer[4]) || !digit(buffer[5]) || !digit(buffer[6]) || buffer[7] != 0)
    return 0;
  if (read_le32(buffer, 36) != DEX_HEADER_SIZE || read_le32(buffer, 40) != ENDIAN_CONSTANT)
    return 0;
  const uint32_t file_size = read_le32(buffer, 32);
  if (file_size < DEX_HEADER_SIZE)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_dex.extension;
  new_record->expected_size = file_size;
  new_record->data_check = data_check_size;
  return 1;
}

void register_dex(format_stats_t *stats) { add_header_check(0, dex_magic, sizeof(dex_magic), header_check_dex, stats); }

} // namespace
