// Canon camera catalogues (".ctg", structure only: not recovered).
//
// The catalogue names the folders of the card by their paths, the first one at offset 0: a drive
// letter, then ":\DCIM\".
#include "carve/formats/format_list.h"

namespace {

int header_check_ctg(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  if (buffer[0] < 'A' || buffer[0] > 'Z')
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "ctg";
  return 1;
}

void register_ctg(format_stats_t *stats) {
  static const uint8_t ctg_path[7] = {':', '\\', 'D', 'C', 'I', 'M', '\\'};
  add_header_check(1, ctg_path, sizeof(ctg_path), header_check_ctg, stats);
}

} // namespace

const format_descriptor_t format_ctg = {.extension = "ctg",
                                        .description = "Canon catalog",
                                        .max_size = 4634ULL,
                                        .recover = 0,
                                        .register_checks = register_ctg};
