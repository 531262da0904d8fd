// Microsoft Access 2007 and later databases (ACE): the first page opens with 00 01 00 00 and
// "Standard ACE DB". The database is a run of pages without a page count in its header:
// candidates run as whole blocks.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {
void register_accdb(format_stats_t *stats);
}

const format_descriptor_t format_accdb = {
    .extension = "accdb", .description = "Microsoft Access 2007 database", .register_checks = register_accdb};

namespace {

const uint8_t accdb_magic[20] = {0x00, 0x01, 0x00, 0x00, 0x53, 0x74, 0x61, 0x6E, 0x64, 0x61, 0x72, 0x64, 0x20, 0x41, 0x43, 0x45, 0x20, 0x44, 0x42, 0x00};

int header_check_accdb(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                   const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = format_accdb.extension;
  return 1;
}

void register_accdb(format_stats_t *stats) {
  add_header_check(0, accdb_magic, sizeof(accdb_magic), header_check_accdb, stats);
}

} // namespace
