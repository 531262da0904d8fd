// Unigraphics/NX part files. The file opens with the text line "#UGC:2 PART "; what follows is the
// program's own record stream, which gives neither a length nor an end marker.
#include "carve/formats/format_list.h"

namespace {

const uint8_t prt_signature[12] = {0x23, 0x55, 0x47, 0x43, 0x3A, 0x32, 0x20, 0x50, 0x41, 0x52, 0x54, 0x20};

// The signature is all the layout makes certain; the candidate runs to the next header.
int header_check_prt(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "prt";
  return 1;
}

void register_prt(format_stats_t *stats) {
  add_header_check(0, prt_signature, sizeof(prt_signature), header_check_prt, stats);
}

} // namespace

const format_descriptor_t format_prt = {.extension = "prt", .description = "Unigraphics/NX part",
                                        .register_checks = register_prt};
