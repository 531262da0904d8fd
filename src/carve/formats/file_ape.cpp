// Monkey's Audio (".ape").
//
// "MAC " and the 16-bit version (little-endian, as every field). From version 3.98 (3980) on the
// file starts with a descriptor: its own size (32-bit at 8, 52), the size of the header that
// follows it (at 12, 24), of the seek table (at 16), of the stored WAV header (at 20), of the frame
// data (64-bit as two halves at 24 and 28) and of the WAV trailer (at 32): their sum is the length
// of the audio file. The header holds the compression level (1000 to 5000 in steps of 1000), the
// bits per sample and the channel count. An APE tag often follows: "APETAGEX", its version, the
// size of its items and footer (at 12), the item count and flags (bit 29: this is the tag's header,
// 32 bytes not counted in the size). Older files start with the header right after the version:
// the compression level at 6 and the channel count at 10; they do not give their length.
#include <cstring>

#include "carve/formats/data_window.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

constexpr uint16_t first_descriptor_version = 3980;
constexpr unsigned ape_tag_head = 32;

bool compression_level(uint16_t level) { return level >= 1000 && level <= 5000 && level % 1000 == 0; }

// Waits for the end of the audio data (expected_size) and adds the APE tag that follows it, if any.
int data_check_ape(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint8_t *tag = in_window(buffer, buffer_size, record, record->expected_size, ape_tag_head);
  if (tag == nullptr)
    return record->expected_size + ape_tag_head <= record->size + buffer_size / 2 ? DATA_STOP : DATA_CONTINUE;
  if (std::memcmp(tag, "APETAGEX", 8) == 0 && (read_le32(tag, 20) & (1U << 29)) != 0) {
    const uint32_t tag_size = read_le32(tag, 12);
    if (tag_size >= ape_tag_head && tag_size < (16U << 20))
      record->expected_size += ape_tag_head + tag_size;
  }
  record->data_check = data_check_size;
  return data_check_size(buffer, buffer_size, record);
}

int header_check_ape(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  const uint16_t version = read_le16(buffer, 4);
  if (version < 3800 || version > 4100)
    return 0;
  if (version < first_descriptor_version) {
    const uint16_t channels = read_le16(buffer, 10);
    if (!compression_level(read_le16(buffer, 6)) || channels < 1 || channels > 32)
      return 0;
    reset_carve_record(new_record);
    new_record->extension = "ape";
    return 1;
  }
  const uint32_t descriptor_size = read_le32(buffer, 8);
  const uint32_t header_size = read_le32(buffer, 12);
  if (read_le16(buffer, 6) != 0 || descriptor_size < 52 || descriptor_size > 1024 || header_size < 24 ||
      header_size > 1024 || descriptor_size + 24 > buffer_size)
    return 0;
  const uint8_t *header = buffer + descriptor_size;
  const uint16_t bits = read_le16(header, 16);
  const uint16_t channels = read_le16(header, 18);
  if (!compression_level(read_le16(header, 0)) || (bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
      channels < 1 || channels > 32)
    return 0;
  const uint64_t frame_data = read_le32(buffer, 24) + ((uint64_t)read_le32(buffer, 28) << 32);
  const uint64_t length = (uint64_t)descriptor_size + header_size + read_le32(buffer, 16) + read_le32(buffer, 20) +
                          frame_data + read_le32(buffer, 32);
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "ape";
  new_record->expected_size = length;
  new_record->data_check = blocksize >= ape_tag_head ? data_check_ape : data_check_size;
  return 1;
}

void register_ape(format_stats_t *stats) { add_header_check(0, "MAC ", 4, header_check_ape, stats); }

} // namespace

const format_descriptor_t format_ape = {
    .extension = "ape", .description = "Monkey's Audio compressed format", .register_checks = register_ape};
