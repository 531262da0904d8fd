// Files of the 64-bit RIFF variant: Vegas projects (.veg) and Sony Wave64 audio (.w64). Chunk ids
// are 16-byte GUIDs whose first four bytes spell the old four-character code ("riff" 2E 91 CF 11
// ...), and the outer chunk's 64-bit size (at 16) counts the whole file. The form GUID at 24 tells
// the audio ("wave" F3 AC D3 11 ...) from a project.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t veg_signature[5] = {'r', 'i', 'f', 'f', 0x2E};
const uint8_t riff_guid[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
const uint8_t wave_guid[16] = {'w', 'a', 'v', 'e', 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

int header_check_veg(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  if (std::memcmp(buffer, riff_guid, sizeof(riff_guid)) != 0)
    return 0;
  const uint64_t size = read_le64(buffer, 16);
  // The outer chunk holds at least its own header, the form GUID and one chunk header.
  if (size < 40 + 24)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = std::memcmp(buffer + 24, wave_guid, sizeof(wave_guid)) == 0 ? "w64" : format_veg.extension;
  new_record->expected_size = size;
  new_record->data_check = data_check_size;
  return 1;
}

void register_veg(format_stats_t *stats) {
  add_header_check(0, veg_signature, sizeof(veg_signature), header_check_veg, stats);
}

} // namespace

const format_descriptor_t format_veg = {
    .extension = "veg",
    .description = "Sony Vegas project",
    .register_checks = register_veg};
