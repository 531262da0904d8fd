// Unigraphics / NX part files of the assembly and drawing kinds. They open with a text line
// "#UGC:2 " and the kind of part ("ASSEMBLY ", "DRAWING"), followed by the part's version and
// build information as text. Nothing there gives the length.
#include <cstdint>

#include "carve/formats/format_list.h"

namespace {

// The header line goes on after the kind of part with the part's version as text: the 8 bytes
// from `from` are printable.
bool header_line(const uint8_t *buffer, unsigned from) {
  for (unsigned i = from; i < from + 8; i++)
    if (buffer[i] < 0x20 || buffer[i] > 0x7E)
      return false;
  return true;
}

int header_check_asm(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  if (!header_line(buffer, 16))
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "asm";
  return 1;
}

int header_check_drw(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  if (!header_line(buffer, 14))
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "drw";
  return 1;
}

void register_asm(format_stats_t *stats) {
  static const uint8_t signature[] = {'#', 'U', 'G', 'C', ':', '2', ' ', 'A',
                                      'S', 'S', 'E', 'M', 'B', 'L', 'Y', ' '};
  add_header_check(0, signature, sizeof(signature), header_check_asm, stats);
}

void register_drw(format_stats_t *stats) {
  static const uint8_t signature[] = {'#', 'U', 'G', 'C', ':', '2', ' ', 'D', 'R', 'A', 'W', 'I', 'N', 'G'};
  add_header_check(0, signature, sizeof(signature), header_check_drw, stats);
}

} // namespace

const format_descriptor_t format_asm = {
    .extension = "asm",
    .description = "Unigraphics/NX assembly",
    .register_checks = register_asm};
const format_descriptor_t format_drw = {
    .extension = "drw",
    .description = "Unigraphics/NX drawing",
    .register_checks = register_drw};
