// Freeway Pro 5 web-site documents.
//
// At 16 the file holds the name of the program that wrote it as a string of 19 characters after
// its length byte ("Freeway 5 Pro 5" and the rest of the version). The document's length is not
// recorded there, so the candidate runs to the next header.
#include "carve/formats/format_list.h"

namespace {

void register_freeway(format_stats_t *stats);

} // namespace

const format_descriptor_t format_freeway = {
    .extension = "freeway", .description = "Freeway Pro document", .register_checks = register_freeway};

namespace {

constexpr unsigned name_offset = 17; // after the length byte 0x13 at 16
constexpr unsigned name_length = 0x13;

int header_check_freeway(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                         const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < name_offset + name_length)
    return 0;
  // The version after "Freeway 5 Pro 5" is printable text.
  for (unsigned i = name_offset + 15; i < name_offset + name_length; i++)
    if (buffer[i] < 0x20 || buffer[i] > 0x7E)
      return 0;
  reset_carve_record(new_record);
  new_record->extension = "freeway";
  return 1;
}

const uint8_t sig_freeway[16] = {0x13, 0x46, 0x72, 0x65, 0x65, 0x77, 0x61, 0x79,
                                 0x20, 0x35, 0x20, 0x50, 0x72, 0x6F, 0x20, 0x35};

void register_freeway(format_stats_t *stats) { add_header_check(16, sig_freeway, 16, header_check_freeway, stats); }

} // namespace
