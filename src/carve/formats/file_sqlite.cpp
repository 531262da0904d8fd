// SQLite 3 databases.
//
// The 100-byte database header starts with "SQLite format 3" and a zero byte. The page size (16,
// big-endian) is a power of two from 512 to 32768, or 1 for 65536. The database size in pages (28)
// is trustworthy only when the "version-valid-for" number (92) equals the file change counter (24):
// writers that predate the in-header size leave it stale, and then the counters differ.
#include <cstring>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

int header_check_sqlite(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                        const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 100)
    return 0;
  const uint32_t raw_page = read_be16(buffer, 16);
  uint32_t page_size;
  if (raw_page == 1)
    page_size = 65536;
  else if (raw_page >= 512 && (raw_page & (raw_page - 1)) == 0)
    page_size = raw_page;
  else
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "sqlite";
  const uint32_t pages = read_be32(buffer, 28);
  if (pages != 0 && read_be32(buffer, 92) == read_be32(buffer, 24)) {
    new_record->expected_size = (uint64_t)pages * page_size;
    new_record->data_check = data_check_size;
  }
  return 1;
}

void register_sqlite(format_stats_t *stats) {
  static const uint8_t sqlite_header[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                            'o', 'r', 'm', 'a', 't', ' ', '3', 0x00};
  add_header_check(0, sqlite_header, sizeof(sqlite_header), header_check_sqlite, stats);
}

} // namespace

const format_descriptor_t format_sqlite = {
    .extension = "sqlite", .description = "SQLite", .register_checks = register_sqlite};
