// Nikon ".dsc" files, structure only (not recovered, off by default): "MLT" at 588.
#include "carve/formats/format_list.h"

namespace {

// Accepts whatever reaches it: no argument describing the data is read, so the three registered
// bytes are the whole test.
int header_check_dsc(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "dsc";
  return 1;
}

void register_dsc(format_stats_t *stats) {
  // Static storage keeps the bytes valid after this function returns.
  static const uint8_t dsc_signature[3] = {0x4D, 0x4C, 0x54};
  // The match covers bytes 588 to 590.
  add_header_check(588, dsc_signature, sizeof(dsc_signature), header_check_dsc, stats);
}

} // namespace

// The header check sets no length, so max_size, 1 MiB (1024 * 1024), is the only size bound given
// here.
const format_descriptor_t format_dsc = {.extension = "dsc",
                                        .description = "Nikon dsc",
                                        .max_size = 1048576ULL,
                                        .recover = 0,
                                        .enabled_by_default = 0,
                                        .register_checks = register_dsc};
