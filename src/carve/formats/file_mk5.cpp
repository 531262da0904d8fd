// MarkFive images.
//
// The file starts with 36 FF FF FF; nothing else of its header is known well enough to check, so
// the candidate runs to the next file.
#include "carve/formats/format_list.h"

static void register_mk5(format_stats_t *stats);

const format_descriptor_t format_mk5 = {
    .extension = "mk5", .description = "MarkFive image", .register_checks = register_mk5};

namespace {

const uint8_t mk5_magic[4] = {0x36, 0xFF, 0xFF, 0xFF};

int header_check_mk5(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "mk5";
  return 1;
}

} // namespace

static void register_mk5(format_stats_t *stats) {
  add_header_check(0, mk5_magic, sizeof(mk5_magic), header_check_mk5, stats);
}
