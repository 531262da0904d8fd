// Sun/NeXT audio (".snd").
//
// A 24-byte header of big-endian 32-bit fields follows the magic: the offset of the sound data
// (at least 24: the header and an annotation of at least 4 bytes), the data size (all ones when the
// writer did not know it), the encoding (1 to 27), the sample rate and the channel count. With a
// known data size the file ends at offset + size.
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

int header_check_au(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  const uint32_t data_offset = read_be32(buffer, 4);
  const uint32_t data_size = read_be32(buffer, 8);
  const uint32_t encoding = read_be32(buffer, 12);
  const uint32_t sample_rate = read_be32(buffer, 16);
  const uint32_t channels = read_be32(buffer, 20);
  if (encoding < 1 || encoding > 27 || channels < 1 || channels > 256)
    return 0;
  if (data_offset < 24 || data_offset > 65536 || sample_rate < 1 || sample_rate > 1000000)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "au";
  if (data_size != 0xFFFFFFFFU && data_size != 0) {
    new_record->expected_size = (uint64_t)data_offset + data_size;
    new_record->data_check = data_check_size;
  }
  return 1;
}

void register_au(format_stats_t *stats) { add_header_check(0, ".snd", 4, header_check_au, stats); }

} // namespace

const format_descriptor_t format_au = {
    .extension = "au", .description = "Sun/NeXT audio data", .register_checks = register_au};
