// Famicom Disk System images with the 16-byte fwNES header: "FDS" 1A, the number of disk sides and
// eleven zero bytes. Each side follows as 65500 bytes, and each side opens with its disk info
// block: block code 01 and "*NINTENDO-HVC*". The length is 16 + sides x 65500.
#include <cstdint>
#include <cstring>

#include "carve/formats/format_list.h"

namespace {

constexpr uint64_t kSideSize = 65500;

int header_check_fds(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  const unsigned sides = buffer[4];
  if (sides == 0 || sides > 16)
    return 0;
  for (unsigned i = 5; i < 16; i++)
    if (buffer[i] != 0)
      return 0;
  if (buffer[16] != 0x01 || std::memcmp(buffer + 17, "*NINTENDO-HVC*", 14) != 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "fds";
  new_record->expected_size = 16 + sides * kSideSize;
  new_record->data_check = data_check_size;
  return 1;
}

void register_fds(format_stats_t *stats) {
  static const uint8_t signature[] = {'F', 'D', 'S', 0x1A};
  add_header_check(0, signature, sizeof(signature), header_check_fds, stats);
}

} // namespace

const format_descriptor_t format_fds = {
    .extension = "fds",
    .description = "fwNES Disk Image (with header)",
    .enabled_by_default = 0,
    .register_checks = register_fds};
