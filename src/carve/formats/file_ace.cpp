// ACE archives.
//
// The main header: a 16-bit CRC and the header's size, the header type (0), 16-bit flags,
// "**ACE**", the version needed to extract and the creator's version, the creator's host system,
// the volume number and the creation time (MS-DOS date and time). The archive's file headers carry
// no end marker: candidates run as whole blocks.
#include <cstdint>

#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_ace(format_stats_t *stats);
}

const format_descriptor_t format_ace = {
    .extension = "ace", .description = "ACE archive", .register_checks = register_ace};

namespace {

const uint8_t ace_magic[7] = {'*', '*', 'A', 'C', 'E', '*', '*'};

constexpr unsigned MAIN_HEADER_MIN = 26; // from the type to the end of the reserved bytes
constexpr unsigned MAX_HOST = 11;
constexpr unsigned MIN_VERSION = 10;

int header_check_ace(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 32)
    return 0;
  if (buffer[4] != 0 || read_le16(buffer, 2) < MAIN_HEADER_MIN)
    return 0;
  const unsigned extract = buffer[14];
  const unsigned created = buffer[15];
  if (extract < MIN_VERSION || created < extract || buffer[16] > MAX_HOST)
    return 0;
  const int64_t mtime = dos_time_of(read_le32(buffer, 18));
  reset_carve_record(new_record);
  new_record->extension = format_ace.extension;
  new_record->mtime = mtime;
  return 1;
}

void register_ace(format_stats_t *stats) { add_header_check(7, ace_magic, sizeof(ace_magic), header_check_ace, stats); }

} // namespace
