// Saved games of the Gambit engine.
//
// The file starts with "GAPP" and the format revision 07 02; what follows is the engine's own
// serialised state, with no length the carver could use: the candidate runs to the next file.
#include "carve/formats/format_list.h"

static void register_gam(format_stats_t *stats);

const format_descriptor_t format_gam = {
    .extension = "gam", .description = "Gambit save game", .register_checks = register_gam};

namespace {

const uint8_t gam_magic[6] = {0x47, 0x41, 0x50, 0x50, 0x07, 0x02};

int header_check_gam(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "gam";
  return 1;
}

} // namespace

static void register_gam(format_stats_t *stats) {
  add_header_check(0, gam_magic, sizeof(gam_magic), header_check_gam, stats);
}
