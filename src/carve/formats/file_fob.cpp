// Dynamics NAV object files (.fob).
//
// The file starts with a line naming the first object it holds: its kind ("Table", "Form",
// "Report", "Dataport", "XMLport", "Codeunit", "MenuSuite"), a space, the object number, a space,
// the object's name (at most 30 characters) and CR LF. The object data that follows does not
// record the file's length, so the candidate runs to the next header.
#include <cstring>

#include "carve/formats/format_list.h"

namespace {

void register_fob(format_stats_t *stats);

} // namespace

const format_descriptor_t format_fob = {
    .extension = "fob", .description = "Microsoft Dynamics NAV object", .register_checks = register_fob};

namespace {

constexpr unsigned max_name = 30;
// Object numbers run from 1 to 2000000000: at most 10 digits.
constexpr unsigned max_number_digits = 10;

int header_check_fob(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 64)
    return 0;
  // Past the kind and its space.
  const uint8_t *space = static_cast<const uint8_t *>(std::memchr(buffer, ' ', 12));
  if (space == nullptr)
    return 0;
  unsigned pos = (unsigned)(space - buffer) + 1;
  const unsigned number = pos;
  while (pos < number + max_number_digits && buffer[pos] >= '0' && buffer[pos] <= '9')
    pos++;
  if (pos == number || buffer[number] == '0' || buffer[pos] != ' ')
    return 0;
  const unsigned name = ++pos;
  while (pos < name + max_name && buffer[pos] >= 0x20 && buffer[pos] != 0x7F)
    pos++;
  if (pos == name || buffer[pos - 1] == ' ' || buffer[pos] != '\r' || buffer[pos + 1] != '\n')
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "fob";
  return 1;
}

const char *const kinds[] = {"Codeunit ", "Dataport ", "Form ", "MenuSuite ", "Report ", "Table ", "XMLport "};

void register_fob(format_stats_t *stats) {
  for (const char *kind : kinds)
    add_header_check(0, kind, (unsigned)std::strlen(kind), header_check_fob, stats);
}

} // namespace
