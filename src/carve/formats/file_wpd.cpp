// WordPerfect documents: FF "WPC", the offset of the document area, the product (1, WordPerfect),
// the file type, the major and minor version, the encryption key and the index pointer. From
// major version 2 (WordPerfect 6 and later) the 32-bit file size at 20 gives the exact length.
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t wpd_signature[4] = {0xFF, 'W', 'P', 'C'};

int header_check_wpd(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  const uint32_t document = read_le32(buffer, 4);
  const uint8_t product = buffer[8];
  const uint8_t major = buffer[10];
  if (product != 1 || buffer[9] == 0 || major > 2 || document < 16)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_wpd.extension;
  if (major == 2) {
    const uint32_t size = read_le32(buffer, 20);
    if (size < document)
      return 0;
    new_record->expected_size = size;
    new_record->data_check = data_check_size;
  }
  return 1;
}

void register_wpd(format_stats_t *stats) {
  add_header_check(0, wpd_signature, sizeof(wpd_signature), header_check_wpd, stats);
}

} // namespace

const format_descriptor_t format_wpd = {
    .extension = "wpd",
    .description = "WordPerfect document",
    .register_checks = register_wpd};
