// Opera browser preference files: a UTF-8 byte-order mark and "Opera Preferences version 2.x",
// then INI-style text to the end of the file, which the text data check finds.
#include "carve/formats/format_list.h"
#include "carve/formats/text_common.h"

namespace {

const uint8_t win_signature[31] = {0xEF, 0xBB, 0xBF, 'O', 'p', 'e', 'r', 'a', ' ', 'P', 'r', 'e', 'f', 'e', 'r', 'e',
                                   'n', 'c', 'e', 's', ' ', 'v', 'e', 'r', 's', 'i', 'o', 'n', ' ', '2', '.'};

int header_check_win(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  // The minor version's digits, then the end of the line.
  unsigned i = sizeof(win_signature);
  if (buffer[i] < '0' || buffer[i] > '9')
    return 0;
  while (i < sizeof(win_signature) + 4 && buffer[i] >= '0' && buffer[i] <= '9')
    i++;
  if (buffer[i] != '\r' && buffer[i] != '\n')
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_win.extension;
  new_record->data_check = data_check_text;
  return 1;
}

void register_win(format_stats_t *stats) {
  add_header_check(0, win_signature, sizeof(win_signature), header_check_win, stats);
}

} // namespace

const format_descriptor_t format_win = {
    .extension = "win",
    .description = "Opera preferences",
    .register_checks = register_win};
