// Finale music scores.
//
// The file starts with the text "ENIGMA BINARY FILE"; the score data after it carry no total length
// the carver could use, so the candidate runs to the next file.
#include "carve/formats/format_list.h"

static void register_mus(format_stats_t *stats);

const format_descriptor_t format_mus = {
    .extension = "mus", .description = "Finale music score", .register_checks = register_mus};

namespace {

const uint8_t mus_magic[18] = {'E', 'N', 'I', 'G', 'M', 'A', ' ', 'B', 'I',
                               'N', 'A', 'R', 'Y', ' ', 'F', 'I', 'L', 'E'};

int header_check_mus(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "mus";
  return 1;
}

} // namespace

static void register_mus(format_stats_t *stats) {
  add_header_check(0, mus_magic, sizeof(mus_magic), header_check_mus, stats);
}
