// Microsoft Cabinet archives.
//
// The cabinet header: "MSCF", a reserved 32-bit field, the cabinet's total size in bytes (32-bit
// little-endian at 8), reserved, the offset of the first file entry, reserved, then the format
// version, minor byte first (3) and major byte (1). The size field is the candidate's length. The
// cabinet has no date of its own; its first file entry (size, offset in its folder, folder index,
// MS-DOS date and time, ...) gives the candidate's time.
#include <cstdint>

#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_cab(format_stats_t *stats);
}

const format_descriptor_t format_cab = {
    .extension = "cab", .description = "Microsoft Cabinet archive", .register_checks = register_cab};

namespace {

const uint8_t cab_magic[4] = {'M', 'S', 'C', 'F'};

// The fixed part of the header, up to and including the counts of folders and files.
constexpr uint32_t CAB_HEADER_SIZE = 36;

int header_check_cab(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < CAB_HEADER_SIZE)
    return 0;
  if (read_le16(buffer, 24) != 0x0103)
    return 0;
  const uint32_t cabinet_size = read_le32(buffer, 8);
  if (cabinet_size < CAB_HEADER_SIZE)
    return 0;
  const uint32_t first_file = read_le32(buffer, 16);
  int64_t mtime = 0;
  if (first_file >= CAB_HEADER_SIZE && first_file <= buffer_size - 16)
    mtime = dos_time_of((uint32_t)read_le16(buffer, first_file + 10) << 16 | read_le16(buffer, first_file + 12));
  reset_carve_record(new_record);
  new_record->extension = format_cab.extension;
  new_record->mtime = mtime;
  new_record->expected_size = cabinet_size;
  new_record->data_check = data_check_size;
  return 1;
}

void register_cab(format_stats_t *stats) {
  add_header_check(0, cab_magic, sizeof(cab_magic), header_check_cab, stats);
}

} // namespace
