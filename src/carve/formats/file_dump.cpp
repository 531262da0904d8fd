// Archives of the BSD/Linux dump program.
//
// The archive is a series of 1024-byte records; the first is the tape label (type 1), whose
// 32-bit fields (in the writing machine's order; these signatures are the little-endian ones)
// are the type, the dump date, the previous dump's date, the volume, ..., the magic (60011, or
// 60012 for the newer layout with 64-bit fields) at 24 and a checksum at 28 chosen so that the
// record's 256 words add up to 84446. No total length: candidates run as whole blocks.
#include <cstdint>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_dump(format_stats_t *stats);
}

const format_descriptor_t format_dump = {.extension = "dump",
                                         .description = "Dump/Restore archive",
                                         .max_size = 8589934591ULL,
                                         .register_checks = register_dump};

namespace {

const uint8_t dump_old_magic[4] = {0x6B, 0xEA, 0x00, 0x00}; // 60011
const uint8_t dump_new_magic[4] = {0x6C, 0xEA, 0x00, 0x00}; // 60012

constexpr unsigned RECORD_SIZE = 1024;
constexpr uint32_t TAPE_LABEL = 1;
constexpr uint32_t CHECKSUM = 84446;

int header_check_dump(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < RECORD_SIZE || read_le32(buffer, 0) != TAPE_LABEL)
    return 0;
  uint32_t sum = 0;
  for (unsigned i = 0; i < RECORD_SIZE; i += 4)
    sum += read_le32(buffer, i);
  if (sum != CHECKSUM)
    return 0;
  const bool old_layout = buffer[24] == dump_old_magic[0];
  const int64_t date = (int32_t)read_le32(buffer, 4);
  reset_carve_record(new_record);
  new_record->extension = format_dump.extension;
  if (old_layout && date > 0)
    new_record->mtime = date;
  return 1;
}

void register_dump(format_stats_t *stats) {
  add_header_check(24, dump_old_magic, sizeof(dump_old_magic), header_check_dump, stats);
  add_header_check(24, dump_new_magic, sizeof(dump_new_magic), header_check_dump, stats);
}

} // namespace
