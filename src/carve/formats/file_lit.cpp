// Microsoft Reader e-books (.lit).
//
// The file starts with "ITOLITLS", the version 1, the length of this first header (32-bit
// little-endian at 12) and the number of header pieces that follow it (at 16, each a 64-bit offset
// and a 64-bit length). The pieces describe the directory, not where the
// content ends, so the candidate runs to the next header.
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

void register_lit(format_stats_t *stats);

} // namespace

const format_descriptor_t format_lit = {
    .extension = "lit", .description = "Microsoft Reader ebook", .register_checks = register_lit};

namespace {

int header_check_lit(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 64)
    return 0;
  const uint32_t header_length = read_le32(buffer, 12);
  const uint32_t pieces = read_le32(buffer, 16);
  if (header_length < 24 || header_length > 1024 || pieces == 0 || pieces > 64)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "lit";
  new_record->min_size = header_length + 16ULL * pieces;
  return 1;
}

const uint8_t sig_lit[12] = {0x49, 0x54, 0x4F, 0x4C, 0x49, 0x54, 0x4C, 0x53, 0x01, 0x00, 0x00, 0x00};

void register_lit(format_stats_t *stats) { add_header_check(0, sig_lit, 12, header_check_lit, stats); }

} // namespace
