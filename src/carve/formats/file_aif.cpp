// Audio Interchange File Format (AIFF) and its compressed variant (AIFF-C).
//
// The file is one IFF "FORM" chunk: "FORM", a big-endian 32-bit size of what follows, the form type
// "AIFF" or "AIFC", then chunks of their own (four-character id, big-endian 32-bit size, data). The
// form size gives the file's length. Other IFF forms share the "FORM" signature and are refused.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

// Letters, digits, space, and "(" for the copyright chunk "(c) ".
bool chunk_id_char(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '(';
}

int header_check_aif(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  const bool aiff = std::memcmp(buffer + 8, "AIFF", 4) == 0;
  if (!aiff && std::memcmp(buffer + 8, "AIFC", 4) != 0)
    return 0;
  // The form holds at least its type and the 26-byte common chunk ("COMM", size 18 or more).
  const uint32_t form_size = read_be32(buffer, 4);
  if (form_size < 4 + 26)
    return 0;
  for (unsigned i = 12; i < 16; i++)
    if (!chunk_id_char(buffer[i]))
      return 0;
  if (read_be32(buffer, 16) > form_size - 12)
    return 0; // the first chunk reaches past the form
  reset_carve_record(new_record);
  new_record->extension = aiff ? "aif" : "aifc";
  new_record->expected_size = (uint64_t)form_size + 8;
  new_record->data_check = data_check_size;
  return 1;
}

void register_aif(format_stats_t *stats) { add_header_check(0, "FORM", 4, header_check_aif, stats); }

} // namespace

const format_descriptor_t format_aif = {
    .extension = "aif", .description = "Audio Interchange File Format", .register_checks = register_aif};
