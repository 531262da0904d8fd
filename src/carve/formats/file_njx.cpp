// NJStar word processor documents.
//
// The file starts with 04 "Nj" 0F; nothing else of its header is known well enough to check, so
// the candidate runs to the next file.
#include "carve/formats/format_list.h"

static void register_njx(format_stats_t *stats);

const format_descriptor_t format_njx = {
    .extension = "njx", .description = "NJStar document", .register_checks = register_njx};

namespace {

const uint8_t njx_magic[4] = {0x04, 0x4E, 0x6A, 0x0F};

int header_check_njx(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "njx";
  return 1;
}

} // namespace

static void register_njx(format_stats_t *stats) {
  add_header_check(0, njx_magic, sizeof(njx_magic), header_check_njx, stats);
}
