// ICC colour profiles.
//
// The 128-byte header holds the profile's size (big-endian, at 0), the version (major byte at 8,
// then minor and bug-fix nibbles, then a zero byte), the device class (12), the data colour space
// (16) and the connection space (20, "XYZ " or "Lab "), the creation date (24: six 16-bit
// numbers), "acsp" at 36, the rendering intent (64, 0-3) and 28 reserved zero bytes at 100. The
// tag count at 128 and its 12-byte entries follow.
#include <cstdint>
#include <cstring>

#include "carve/format_registry.h"
#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_icc(format_stats_t *stats);
}

const format_descriptor_t format_icc = {
    .extension = "icc", .description = "ICC colour profile", .register_checks = register_icc};

namespace {

bool one_of(const uint8_t *p, const char *const *names, unsigned n) {
  for (unsigned i = 0; i < n; i++)
    if (std::memcmp(p, names[i], 4) == 0)
      return true;
  return false;
}

const char *const device_classes[] = {"scnr", "mntr", "prtr", "link", "spac", "abst", "nmcl"};
const char *const connection_spaces[] = {"XYZ ", "Lab "};

int header_check_icc(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 132)
    return 0;
  const uint32_t size = read_be32(buffer, 0);
  const uint32_t tags = read_be32(buffer, 128);
  if (size < 132 || buffer[8] < 2 || buffer[8] > 5 || buffer[11] != 0)
    return 0;
  if (read_be32(buffer, 64) > 3)
    return 0;
  for (unsigned i = 100; i < 128; i++)
    if (buffer[i] != 0)
      return 0;
  if (!one_of(buffer + 12, device_classes, 7) || !one_of(buffer + 20, connection_spaces, 2))
    return 0;
  if ((uint64_t)tags * 12 + 132 > size)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_icc.extension;
  new_record->mtime = local_time_of(read_be16(buffer, 24), read_be16(buffer, 26), read_be16(buffer, 28),
                                    read_be16(buffer, 30), read_be16(buffer, 32), read_be16(buffer, 34));
  new_record->expected_size = size;
  new_record->data_check = data_check_size;
  return 1;
}

const uint8_t acsp[4] = {'a', 'c', 's', 'p'};

void register_icc(format_stats_t *stats) { add_header_check(36, acsp, sizeof(acsp), header_check_icc, stats); }

} // namespace
