// z2d drawings: C3 40 at offset 40 of the file's first block. Nothing else of the header is
// known to be fixed, and two bytes alone would match one block of random data in 65,536. The 40
// bytes before the signature are header fields, small numbers stored in wide words: they hold
// zero bytes, which random data almost never does (eight zeros in 40 random bytes: odds of about
// 4e-12). The candidate runs to the next header or the size limit.
#include "carve/formats/byte_search.h"
#include "carve/formats/format_list.h"

namespace {

const uint8_t z2d_signature[2] = {0xC3, 0x40};

constexpr unsigned Z2D_MIN_ZEROS = 8;

int header_check_z2d(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  if (count_zero_bytes(buffer, 40) < Z2D_MIN_ZEROS)
    return 0;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = format_z2d.extension;
  return 1;
}

void register_z2d(format_stats_t *stats) {
  add_header_check(40, z2d_signature, sizeof(z2d_signature), header_check_z2d, stats);
}

} // namespace

const format_descriptor_t format_z2d = {
    .extension = "z2d",
    .description = "ZX Spectrum / Z2D image",
    .register_checks = register_z2d};
