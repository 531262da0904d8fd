// Ghost disk images (.gho): FE EF 01 at the start of the image header. The rest of the header is
// not documented well enough to check field by field, and three bytes alone would match one block
// of random data in 16 million. The header sector is mostly reserved zero bytes, which random or
// compressed data is not (32 zeros in 512 random bytes: odds far below 1e-30), so the first sector
// must hold at least 32. The candidate runs to the next header or the size limit.
#include "carve/formats/byte_search.h"
#include "carve/formats/format_list.h"

namespace {

const uint8_t gho_signature[3] = {0xFE, 0xEF, 0x01};

constexpr unsigned GHO_HEADER = 512;
constexpr unsigned GHO_MIN_ZEROS = 32;

int header_check_gho(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  if (count_zero_bytes(buffer + 3, GHO_HEADER - 3) < GHO_MIN_ZEROS)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_gho.extension;
  return 1;
}

void register_gho(format_stats_t *stats) {
  add_header_check(0, gho_signature, sizeof(gho_signature), header_check_gho, stats);
}

} // namespace

const format_descriptor_t format_gho = {
    .extension = "gho",
    .description = "Symantec Ghost image",
    .register_checks = register_gho};
