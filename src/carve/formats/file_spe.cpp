// Princeton Instruments camera images (.spe).
//
// A 4100-byte little-endian header, then the frames. The header holds the frame width (16-bit at
// 42), the pixel type (16-bit at 108: 0 float, 1 signed 32-bit, 2 signed 16-bit, 3 unsigned 16-bit,
// 5 double, 6 unsigned 8-bit, 8 unsigned 32-bit), the frame height (16-bit at 656), the offset of
// an XML footer (64-bit at 678, version 3 files), the frame count (32-bit at 1446), the header
// version (a float at 1992) and, at 2996, the check value 0x01234567. The data end at 4100 + width
// x height x frames x pixel size; that is the file's length unless an XML footer follows. The footer
// is one XML document whose root element is "SpeFormat": the data check looks for its closing tag
// from the footer's offset on, and the file ends right after it.
#include <cstring>

#include "carve/formats/byte_search.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t spe_signature[4] = {0x67, 0x45, 0x23, 0x01};

constexpr uint64_t header_size = 4100;

unsigned pixel_size(uint16_t type) {
  switch (type) {
  case 0: case 1: case 8:
    return 4;
  case 2: case 3:
    return 2;
  case 5:
    return 8;
  case 6:
    return 1;
  default:
    return 0;
  }
}

const char footer_end[] = "</SpeFormat>";
constexpr unsigned footer_end_length = sizeof(footer_end) - 1;

// state.cursor: file offset of the footer; the closing tag is searched from there on.
int data_check_spe_footer(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  // The last bytes of the previous block too, for a tag split by the block boundary.
  uint64_t from = record->size >= footer_end_length - 1 ? record->size - (footer_end_length - 1) : 0;
  if (from < record->state.cursor)
    from = record->state.cursor;
  if (from >= end)
    return DATA_CONTINUE;
  const uint8_t *p = buffer + (half + from - record->size);
  const long at = find_bytes(p, end - from, footer_end, footer_end_length);
  if (at < 0)
    return DATA_CONTINUE;
  record->expected_size = from + (uint64_t)at + footer_end_length;
  return DATA_STOP;
}

int header_check_spe(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < header_size)
    return 0;
  const uint16_t width = read_le16(buffer, 42);
  const uint16_t height = read_le16(buffer, 656);
  const uint32_t frames = read_le32(buffer, 1446);
  const unsigned pixel = pixel_size(read_le16(buffer, 108));
  if (width == 0 || height == 0 || frames == 0 || frames > (1u << 24) || pixel == 0)
    return 0;
  uint32_t version_bits = read_le32(buffer, 1992);
  float version = 0;
  std::memcpy(&version, &version_bits, sizeof(version));
  const uint64_t data_end = header_size + (uint64_t)width * height * frames * pixel;
  const uint64_t footer = read_le64(buffer, 678);
  reset_carve_record(new_record);
  new_record->extension = "spe";
  if (version >= 3.0f && footer >= data_end) {
    new_record->min_size = footer;
    // The search reads the previous block for the tag's first bytes.
    if (new_record->blocksize >= footer_end_length) {
      new_record->state.cursor = footer;
      new_record->data_check = data_check_spe_footer;
    }
    return 1;
  }
  new_record->expected_size = data_end;
  new_record->data_check = data_check_size;
  return 1;
}

void register_spe(format_stats_t *stats) {
  add_header_check(2996, spe_signature, sizeof(spe_signature), header_check_spe, stats);
}

} // namespace

const format_descriptor_t format_spe = {.extension = "spe", .description = "Princeton Instruments SPE image",
                                        .register_checks = register_spe};
