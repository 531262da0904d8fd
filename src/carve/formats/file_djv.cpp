// DjVu documents.
//
// A DjVu file is "AT&T" followed by one IFF "FORM" chunk: a big-endian 32-bit size of what follows
// and the form type: "DJVU" (one page), "DJVM" (a bundled multi-page document), "DJVI" (shared
// data) or "THUM" (thumbnails). The form size gives the file's length.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

int header_check_djv(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  const uint8_t *form = buffer + 12;
  if (std::memcmp(form, "DJVU", 4) != 0 && std::memcmp(form, "DJVM", 4) != 0 && std::memcmp(form, "DJVI", 4) != 0 &&
      std::memcmp(form, "THUM", 4) != 0)
    return 0;
  // The form type and at least one chunk head.
  const uint32_t form_size = read_be32(buffer, 8);
  if (form_size < 4 + 8)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "djv";
  new_record->expected_size = (uint64_t)form_size + 12;
  new_record->data_check = data_check_size;
  return 1;
}

void register_djv(format_stats_t *stats) { add_header_check(0, "AT&TFORM", 8, header_check_djv, stats); }

} // namespace

const format_descriptor_t format_djv = {
    .extension = "djv", .description = "DjVu", .max_size = 209715200ULL, .register_checks = register_djv};
