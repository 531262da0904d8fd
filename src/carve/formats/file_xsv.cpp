// XenServer virtual disk exports (.xsv): "BLOCKL" DC 1D 64 at 20.
#include "carve/formats/format_list.h"

namespace {

// Takes a match of nine fixed bytes, six letters and three binary values, as enough to accept a
// candidate; the check then sets only the extension.
const uint8_t xsv_signature[9] = {0x42, 0x4C, 0x4F, 0x43, 0x4B, 0x4C, 0xDC, 0x1D, 0x64};

int header_check_xsv(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = format_xsv.extension;
  return 1;
}

void register_xsv(format_stats_t *stats) {
  // 20 + 9 = 29, so the signature occupies bytes 20 to 28; the 20 bytes before it go unchecked.
  add_header_check(20, xsv_signature, sizeof(xsv_signature), header_check_xsv, stats);
}

} // namespace

const format_descriptor_t format_xsv = {
    .extension = "xsv",
    .description = "XenServer virtual disk",
    .register_checks = register_xsv};
