// "ab" files: "LJ" at the start of the first block. Nothing else of their header is known to be
// fixed, and two bytes alone would match one block of random data in 65,536. A header sector of
// fields and padding holds many zero bytes, which random data does not (32 zeros in 512 random
// bytes: odds far below 1e-30), so the first sector must hold at least 32. The candidate runs to
// the next header or the size limit.
#include "carve/formats/byte_search.h"
#include "carve/formats/format_list.h"

namespace {

const uint8_t ab_signature[2] = {'L', 'J'};

constexpr unsigned AB_HEADER = 512;
constexpr unsigned AB_MIN_ZEROS = 32;

int header_check_ab(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  if (count_zero_bytes(buffer + 2, AB_HEADER - 2) < AB_MIN_ZEROS)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_ab.extension;
  return 1;
}

void register_ab(format_stats_t *stats) { add_header_check(0, ab_signature, sizeof(ab_signature), header_check_ab, stats); }

} // namespace

const format_descriptor_t format_ab = {
    .extension = "ab",
    .description = "Android backup / AddressBook",
    .register_checks = register_ab};
