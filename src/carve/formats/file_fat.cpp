// FAT subdirectories, found by their first cluster: every subdirectory opens with a "." entry
// naming itself and a ".." entry naming its parent, both 32-byte directory entries with the
// directory attribute and a size of zero. Kept as structure for the file system tools, not
// recovered as a file.
#include <cstdint>
#include <cstring>

#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;

// A "." or ".." entry: the directory attribute without the volume bit or the two unused bits, the
// case flags of byte 12 only, a size of zero, and a valid write date and time.
bool dot_entry(const uint8_t *entry) {
  const uint8_t attr = entry[11];
  if ((attr & kAttrDirectory) == 0 || (attr & (kAttrVolume | 0xC0)) != 0)
    return false;
  if ((entry[12] & ~0x18) != 0 || read_le32(entry, 28) != 0)
    return false;
  const unsigned time = read_le16(entry, 22);
  const unsigned date = read_le16(entry, 24);
  if (date == 0)
    return time == 0;
  const unsigned month = (date >> 5) & 0x0F;
  const unsigned day = date & 0x1F;
  return month >= 1 && month <= 12 && day >= 1 && (time >> 11) < 24 && ((time >> 5) & 0x3F) < 60 &&
         (time & 0x1F) < 30;
}

int header_check_fat(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  if (std::memcmp(buffer + 32, "..         ", 11) != 0)
    return 0;
  if (!dot_entry(buffer) || !dot_entry(buffer + 32))
    return 0;
  // The "." entry points at this directory's own first cluster, never at the root (0).
  const uint32_t self = (uint32_t)read_le16(buffer, 20) << 16 | read_le16(buffer, 26);
  const uint32_t parent = (uint32_t)read_le16(buffer, 52) << 16 | read_le16(buffer, 58);
  if (self < 2 || self == parent || parent == 1)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "fat";
  new_record->mtime = dos_time_of(read_le32(buffer, 22)); // the write time and date
  return 1;
}

void register_fat(format_stats_t *stats) {
  static const uint8_t signature[] = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  add_header_check(0, signature, sizeof(signature), header_check_fat, stats);
}

} // namespace

const format_descriptor_t format_fat = {
    .extension = "fat",
    .description = "FAT subdirectory",
    .recover = 0,
    .register_checks = register_fat};
