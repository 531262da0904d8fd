// Recordings transferred from TiVo video recorders: "TiVo", the format version (00 04), the
// flags, the offset of the MPEG data and the count of metadata chunks. The stream itself carries
// no total length.
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t tivo_signature[7] = {'T', 'i', 'V', 'o', 0x00, 0x04, 0x00};

int header_check_TiVo(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  // The MPEG data start after the 16-byte header and the metadata chunks, with at least one chunk.
  const uint32_t mpeg_offset = read_be32(buffer, 10);
  const uint16_t chunks = read_be16(buffer, 14);
  if (mpeg_offset < 16 || chunks == 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_TiVo.extension;
  return 1;
}

void register_TiVo(format_stats_t *stats) {
  add_header_check(0, tivo_signature, sizeof(tivo_signature), header_check_TiVo, stats);
}

} // namespace

const format_descriptor_t format_TiVo = {
    .extension = "TiVo",
    .description = "TiVo video",
    .register_checks = register_TiVo};
