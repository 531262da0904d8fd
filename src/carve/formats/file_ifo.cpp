// DVD-Video information files (VIDEO_TS.IFO, VTS_nn_0.IFO and their .BUP copies).
//
// The file starts with "DVDVIDEO-VMG" (video manager) or "DVDVIDEO-VTS" (title set), then the last
// sector of the whole set (big-endian 32-bit at 12), 12 zero bytes, the last sector of this
// information file (at 28) and the version number (at 32: 00 1x). The file is made of whole
// 2048-byte sectors, so its length is (last sector + 1) x 2048.
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

static void register_ifo(format_stats_t *stats);

const format_descriptor_t format_ifo = {
    .extension = "ifo", .description = "DVD video information", .register_checks = register_ifo};

namespace {

constexpr uint64_t dvd_sector = 2048;

int header_check_ifo(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 64)
    return 0;
  const uint32_t set_last = read_be32(buffer, 12);
  const uint32_t ifo_last = read_be32(buffer, 28);
  for (unsigned i = 16; i < 28; i++)
    if (buffer[i] != 0)
      return 0;
  if (buffer[32] != 0 || (buffer[33] & 0xF0) != 0x10)
    return 0;
  if (ifo_last == 0 || ifo_last > set_last)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "ifo";
  new_record->expected_size = ((uint64_t)ifo_last + 1) * dvd_sector;
  new_record->data_check = data_check_size;
  return 1;
}

} // namespace

static void register_ifo(format_stats_t *stats) {
  add_header_check(0, "DVDVIDEO-VMG", 12, header_check_ifo, stats);
  add_header_check(0, "DVDVIDEO-VTS", 12, header_check_ifo, stats);
}
