// Extensible Storage Engine databases (Exchange, Windows Search, Active Directory).
//
// The file header page: a checksum, the signature 0x89ABCDEF, the format version (0x620) and the
// file type (0: database, 1: streaming file). The database is a run of pages without a page count
// in the header: candidates run as whole blocks.
#include <cstdint>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_edb(format_stats_t *stats);
}

const format_descriptor_t format_edb = {.extension = "edb",
                                        .description = "Exchange / Windows search database (ESE)",
                                        .register_checks = register_edb};

namespace {

const uint8_t ese_magic[8] = {0xEF, 0xCD, 0xAB, 0x89, 0x20, 0x06, 0x00, 0x00};

constexpr uint32_t MAX_FILE_TYPE = 1;

int header_check_edb(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 16 || read_le32(buffer, 12) > MAX_FILE_TYPE)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_edb.extension;
  return 1;
}

void register_edb(format_stats_t *stats) { add_header_check(4, ese_magic, sizeof(ese_magic), header_check_edb, stats); }

} // namespace
