// Windows Enhanced Metafiles.
//
// The file starts with the header record: type 1 (little-endian 32-bit), the record size (at least
// 88, a multiple of 4), the bounds and frame rectangles, the signature " EMF" at 40, the version
// 0x00010000, the size of the whole metafile in bytes (at 48), the record count (at 52; at least the
// header and the end-of-file record), the handle count and a reserved 16-bit zero (at 58). The byte
// count gives the file's length.
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

constexpr uint32_t emf_header_min_size = 88;

int header_check_emf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  if (read_le32(buffer, 0) != 1 || read_le32(buffer, 44) != 0x00010000U || read_le16(buffer, 58) != 0)
    return 0;
  const uint32_t record_size = read_le32(buffer, 4);
  const uint32_t file_size = read_le32(buffer, 48);
  const uint32_t records = read_le32(buffer, 52);
  if (record_size < emf_header_min_size || record_size % 4 != 0 || records < 2)
    return 0;
  // The header and the 20-byte end-of-file record at least; every record is a multiple of 4 bytes.
  if (file_size < (uint64_t)record_size + 20 || file_size % 4 != 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "emf";
  new_record->expected_size = file_size;
  new_record->data_check = data_check_size;
  return 1;
}

void register_emf(format_stats_t *stats) { add_header_check(40, " EMF", 4, header_check_emf, stats); }

} // namespace

const format_descriptor_t format_emf = {
    .extension = "emf", .description = "Windows Enhanced Metafile", .register_checks = register_emf};
