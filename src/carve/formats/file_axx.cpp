// AxCrypt encrypted files.
//
// The file opens with AxCrypt's 16-byte identifier and the first header block (32-bit length 0x15,
// type 2: the preamble with the HMAC of the headers). The encrypted data's length is kept in an
// encrypted header block, so candidates run as whole blocks.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {
void register_axx(format_stats_t *stats);
}

const format_descriptor_t format_axx = {
    .extension = "axx", .description = "AxCrypt encrypted file", .register_checks = register_axx};

namespace {

const uint8_t axx_magic[21] = {0xC0, 0xB9, 0x07, 0x2E, 0x4F, 0x93, 0xF1, 0x46, 0xA0, 0x15, 0x79, 0x2C, 0xA1, 0xD9, 0xE8, 0x21, 0x15, 0x00, 0x00, 0x00, 0x02};

int header_check_axx(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                   const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = format_axx.extension;
  return 1;
}

void register_axx(format_stats_t *stats) {
  add_header_check(0, axx_magic, sizeof(axx_magic), header_check_axx, stats);
}

} // namespace
