// Windows metafiles.
//
// A metafile starts with a 9-word header (little-endian): type (1 in memory, 2 on disk), header
// size 9, version 0x0100 or 0x0300, file size in 16-bit words, object count, largest record in
// words, and a zero parameter count. An optional 22-byte "placeable" header comes before it: the
// key D7 CD C6 9A, a zero handle, the bounding box, units per inch, a zero reserved word pair and
// the XOR of the first ten 16-bit words as a checksum. The file size field gives the exact length.
#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

// The standard header at p; file_words gets the file size in words.
bool standard_header(const uint8_t *p, uint32_t *file_words) {
  const unsigned type = read_le16(p, 0);
  const unsigned version = read_le16(p, 4);
  const uint32_t words = read_le32(p, 6);
  const uint32_t max_record = read_le32(p, 12);
  if ((type != 1 && type != 2) || read_le16(p, 2) != 9 || (version != 0x0100 && version != 0x0300))
    return false;
  // Header and end record (3 words) at least; no record longer than the file.
  if (words < 12 || max_record < 3 || max_record > words - 9 || read_le16(p, 16) != 0)
    return false;
  *file_words = words;
  return true;
}

void accept(carve_record_t *new_record, uint64_t length) {
  reset_carve_record(new_record);
  new_record->extension = "wmf";
  new_record->expected_size = length;
  new_record->data_check = data_check_size;
}

int header_check_placeable(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                           const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  (void)buffer_size;
  uint16_t x = 0;
  for (unsigned i = 0; i < 10; i++)
    x ^= read_le16(buffer, 2 * i);
  if (x != read_le16(buffer, 20) || read_le32(buffer, 16) != 0)
    return 0;
  uint32_t words;
  if (!standard_header(buffer + 22, &words))
    return 0;
  accept(new_record, 22 + 2 * (uint64_t)words);
  return 1;
}

int header_check_standard(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                          const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  (void)buffer_size;
  uint32_t words;
  if (!standard_header(buffer, &words))
    return 0;
  accept(new_record, 2 * (uint64_t)words);
  return 1;
}

// " EMF" and two zero bytes start the comment records that carry an enhanced metafile inside a
// Windows metafile; they are not the start of a file, so they never begin a candidate.
int header_check_emf_comment(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                             const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  (void)new_record;
  return 0;
}

void register_wmf(format_stats_t *stats) {
  static const uint8_t placeable[6] = {0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00};
  static const uint8_t emf_comment[6] = {0x20, 0x45, 0x4D, 0x46, 0x00, 0x00};
  static const uint8_t standard[6] = {0x01, 0x00, 0x09, 0x00, 0x00, 0x03};
  add_header_check(0, placeable, sizeof(placeable), header_check_placeable, stats);
  add_header_check(0, emf_comment, sizeof(emf_comment), header_check_emf_comment, stats);
  add_header_check(0, standard, sizeof(standard), header_check_standard, stats);
}

} // namespace

const format_descriptor_t format_wmf = {.extension = "wmf",
                                        .description = "Microsoft Windows Metafile",
                                        .max_size = 52428800ULL,
                                        .register_checks = register_wmf};
