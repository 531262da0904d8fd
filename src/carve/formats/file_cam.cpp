// Casio QV digital camera pictures (".cam").
//
// The files of the QV cameras start with 07 20 and "MM". Nothing in their first bytes gives the
// length, so a candidate runs to the next header or the member's maximum size.
#include "carve/formats/format_list.h"

namespace {

int header_check_cam(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "cam";
  return 1;
}

void register_cam(format_stats_t *stats) {
  static const uint8_t cam_signature[4] = {0x07, 0x20, 0x4D, 0x4D};
  add_header_check(0, cam_signature, sizeof(cam_signature), header_check_cam, stats);
}

} // namespace

const format_descriptor_t format_cam = {.extension = "cam",
                                        .description = "Casio QV Digital Camera Image",
                                        .max_size = 10485760ULL,
                                        .register_checks = register_cam};
