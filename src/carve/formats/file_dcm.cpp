// DICOM medical images and data sets in the DICOM file format (preamble, "DICM", meta group).
//
// A 128-byte preamble, "DICM", then the file meta information group in explicit-VR little-endian
// encoding. Its first element is the group length (tag 0002,0000, VR "UL", a 16-bit value length of
// 4, the 32-bit length of the rest of the group); the next element belongs to group 0002 too. The
// data set that follows runs to the end of the file with nothing that gives its length.
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

int header_check_dcm(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  const uint32_t group_length = read_le32(buffer, 140);
  // The rest of the group holds at least the transfer syntax element.
  if (read_le16(buffer, 138) != 4 || read_le16(buffer, 144) != 0x0002 || group_length < 12 ||
      group_length > 65536)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "dcm";
  new_record->min_size = 144 + (uint64_t)group_length;
  return 1;
}

void register_dcm(format_stats_t *stats) {
  static const uint8_t dicom_prefix[10] = {'D', 'I', 'C', 'M', 0x02, 0x00, 0x00, 0x00, 'U', 'L'};
  add_header_check(128, dicom_prefix, sizeof(dicom_prefix), header_check_dcm, stats);
}

} // namespace

const format_descriptor_t format_dcm = {
    .extension = "dcm", .description = "DICOM medical image", .register_checks = register_dcm};
