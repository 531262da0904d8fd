// Files packed by Microsoft's compress.exe (SZDD), found as "*.ex_", "*.dl_" on install media.
//
// "SZDD" 88 F0 27 33, the compression mode 'A' (the only one), the last character of the original
// name (which the packed name replaced by "_"), and the original length (32-bit little-endian).
// The compressed data has no length field nor an end marker: candidates run as whole blocks.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {
void register_cp_(format_stats_t *stats);
}

const format_descriptor_t format_cp_ = {.extension = "cp_",
                                        .description = "Microsoft compressed file (compress.exe)",
                                        .register_checks = register_cp_};

namespace {

const uint8_t szdd_magic[9] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A'};

int header_check_cp_(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 14)
    return 0;
  // The missing character of the name: none, or a printable one.
  const uint8_t missing = buffer[9];
  if (missing != 0 && (missing <= ' ' || missing >= 0x7F))
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_cp_.extension;
  return 1;
}

void register_cp_(format_stats_t *stats) {
  add_header_check(0, szdd_magic, sizeof(szdd_magic), header_check_cp_, stats);
}

} // namespace
