// Access (Jet) databases (.mdb).
//
// The first page starts with 00 01 00 00, "Standard Jet DB" and a zero, then the engine version
// (32-bit little-endian at 20): 0 for Jet 3 (2 KiB pages), 1 for Jet 4 (4 KiB pages). The first
// page does not give the page count, so the candidate runs to the next header, and is at least one
// page long.
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

void register_mdb(format_stats_t *stats);

} // namespace

const format_descriptor_t format_mdb = {
    .extension = "mdb", .description = "Microsoft Access database", .register_checks = register_mdb};

namespace {

int header_check_mdb(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 4096)
    return 0;
  const uint32_t version = read_le32(buffer, 20);
  if (version > 1)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "mdb";
  new_record->min_size = version == 0 ? 2048 : 4096;
  return 1;
}

const uint8_t sig_mdb[20] = {0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a',
                             'r',  'd',  ' ',  'J',  'e', 't', ' ', 'D', 'B', 0x00};

void register_mdb(format_stats_t *stats) { add_header_check(0, sig_mdb, 20, header_check_mdb, stats); }

} // namespace
