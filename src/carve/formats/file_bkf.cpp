// Microsoft Tape Format backups (NTBackup ".bkf").
//
// The file opens with the TAPE descriptor block, whose 52-byte common header ends with a 16-bit
// checksum: the exclusive-or of the header's first 25 little-endian 16-bit words. The backup's
// sets follow as further blocks with no total length: candidates run as whole blocks.
#include <cstdint>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_bkf(format_stats_t *stats);
}

const format_descriptor_t format_bkf = {.extension = "bkf",
                                        .description = "MS Backup file",
                                        .max_size = 18446744073709551615ULL,
                                        .register_checks = register_bkf};

namespace {

const uint8_t tape_magic[4] = {'T', 'A', 'P', 'E'};

constexpr unsigned COMMON_HEADER_SIZE = 52;
constexpr unsigned CHECKSUM_AT = 50;

int header_check_bkf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < COMMON_HEADER_SIZE)
    return 0;
  uint16_t sum = 0;
  for (unsigned i = 0; i < CHECKSUM_AT; i += 2)
    sum ^= read_le16(buffer, i);
  if (sum != read_le16(buffer, CHECKSUM_AT))
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_bkf.extension;
  return 1;
}

void register_bkf(format_stats_t *stats) { add_header_check(0, tape_magic, sizeof(tape_magic), header_check_bkf, stats); }

} // namespace
