// 7-Zip archives.
//
// A 7z archive starts with a 32-byte signature header: the six magic bytes, the format version
// (major, minor), the CRC of the start header, then the start header itself: the offset of the
// next header (counted from the end of the signature header, 64-bit), its size (64-bit) and its
// CRC. The next header is the last thing in the archive, so the archive is 32 + offset + size bytes
// long.
#include <cstdint>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_7z(format_stats_t *stats);
}

const format_descriptor_t format_7z = {
    .extension = "7z", .description = "7zip archive file", .register_checks = register_7z};

namespace {

const uint8_t sevenzip_magic[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

constexpr uint64_t SIGNATURE_HEADER_SIZE = 32;

int header_check_7z(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < SIGNATURE_HEADER_SIZE)
    return 0;
  // Every released version of the format has major version 0.
  if (buffer[6] != 0)
    return 0;
  const uint64_t next_offset = read_le64(buffer, 12);
  const uint64_t next_size = read_le64(buffer, 20);
  if (next_size == 0)
    return 0;
  // Sizes that wrap around cannot describe a file.
  if (next_offset > UINT64_MAX - SIGNATURE_HEADER_SIZE - next_size)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_7z.extension;
  new_record->expected_size = SIGNATURE_HEADER_SIZE + next_offset + next_size;
  new_record->data_check = data_check_size;
  return 1;
}

void register_7z(format_stats_t *stats) {
  add_header_check(0, sevenzip_magic, sizeof(sevenzip_magic), header_check_7z, stats);
}

} // namespace
