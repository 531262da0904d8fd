// Notes databases (.nsf).
//
// The file header starts with the signature 1A 00 and the database class bytes 00 04 00 00; the
// database grows in buckets that carry no total size in the first block, so the candidate runs to
// the next file.
#include "carve/formats/format_list.h"

static void register_nsf(format_stats_t *stats);

const format_descriptor_t format_nsf = {
    .extension = "nsf", .description = "Lotus Notes database", .register_checks = register_nsf};

namespace {

const uint8_t nsf_magic[6] = {0x1A, 0x00, 0x00, 0x04, 0x00, 0x00};

int header_check_nsf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "nsf";
  return 1;
}

} // namespace

static void register_nsf(format_stats_t *stats) {
  add_header_check(0, nsf_magic, sizeof(nsf_magic), header_check_nsf, stats);
}
