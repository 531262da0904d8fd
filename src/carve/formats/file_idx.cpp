// Mail folder index files.
//
// The file starts with "RT60"; nothing else of its header is known well enough to check, so the
// candidate runs to the next file.
#include "carve/formats/format_list.h"

static void register_idx(format_stats_t *stats);

const format_descriptor_t format_idx = {
    .extension = "idx", .description = "Thunderbird / Outlook Express index", .register_checks = register_idx};

namespace {

const uint8_t idx_magic[4] = {'R', 'T', '6', '0'};

int header_check_idx(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "idx";
  return 1;
}

} // namespace

static void register_idx(format_stats_t *stats) {
  add_header_check(0, idx_magic, sizeof(idx_magic), header_check_idx, stats);
}
