// Photoshop brushes (".abr", version 6 and later).
//
// The file starts with the version (big-endian 16-bit: 6, 7 or 10) and the sub-version 2, then
// sections: "8BIM", a four-letter key ("samp" sampled brushes, "patt" patterns, "desc" the brush
// descriptors, "phry" the brush hierarchy) and the big-endian 32-bit length of the data; some
// writers pad a section to four bytes. The data check steps from section to section and ends the
// file where no section follows.
#include <cstring>

#include "carve/formats/data_window.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

constexpr uint64_t abr_head = 4;
constexpr unsigned section_head = 12;
constexpr uint32_t max_section = 1U << 30;

bool lower(uint8_t c) { return c >= 'a' && c <= 'z'; }

bool section_at(const uint8_t *p) {
  return std::memcmp(p, "8BIM", 4) == 0 && lower(p[4]) && lower(p[5]) && lower(p[6]) && lower(p[7]) &&
         read_be32(p, 8) < max_section;
}

// state.cursor: the end of the last section; state.value[0]: the padding (0-3 bytes) that may
// follow it.
int data_check_abr(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  for (;;) {
    const uint64_t pos = record->state.cursor;
    const unsigned pad = (unsigned)record->state.value[0];
    const uint8_t *p = in_window(buffer, buffer_size, record, pos, pad + section_head);
    if (p == nullptr)
      return DATA_CONTINUE;
    uint64_t start;
    if (section_at(p))
      start = pos;
    else if (pad != 0 && section_at(p + pad))
      start = pos + pad;
    else {
      record->expected_size = pos;
      return DATA_STOP;
    }
    const uint32_t length = read_be32(p + (start - pos), 8);
    record->state.cursor = start + section_head + length;
    record->state.value[0] = (4 - length % 4) % 4;
  }
}

int header_check_abr(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  if (buffer[0] != 0 || (buffer[1] != 6 && buffer[1] != 7 && buffer[1] != 10) || read_be32(buffer, 12) >= max_section)
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "abr";
  if (blocksize >= section_head + 3) {
    new_record->state.cursor = abr_head;
    new_record->data_check = data_check_abr;
  }
  return 1;
}

void register_abr(format_stats_t *stats) {
  static const uint8_t abr_signature[11] = {0x00, 0x02, '8', 'B', 'I', 'M', 's', 'a', 'm', 'p', 0x00};
  add_header_check(2, abr_signature, sizeof(abr_signature), header_check_abr, stats);
}

} // namespace

const format_descriptor_t format_abr = {
    .extension = "abr", .description = "Adobe Brush", .max_size = 104857600ULL, .register_checks = register_abr};
