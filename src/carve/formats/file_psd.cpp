// Photoshop documents: "8BPS" with version 1 (psd) or 2 (psb, the large document layout).
//
// A 26-byte header (six reserved zero bytes, channel count, height, width, depth, colour mode) is
// followed by three sections, each led by its length: colour mode data (32-bit), image resources
// (32-bit), layer and mask information (32-bit in psd, 64-bit in psb). The merged image data end
// the file: a 16-bit compression method, then for raw data channels x height rows of packed
// pixels, for RLE data a table of one byte count per row (16-bit in psd, 32-bit in psb) followed by
// the rows. Zip-compressed image data carry no length, so such files keep no exact length.
#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

enum psd_phase : uint32_t {
  PSD_COLOUR_MODE = 0,
  PSD_RESOURCES = 1,
  PSD_LAYERS = 2,
  PSD_COMPRESSION = 3,
  PSD_ROW_COUNTS = 4, // value[0] rows left, value[1] the sum of their byte counts
  PSD_SIZE = 5,       // expected_size is the end
  PSD_PLAIN = 6,      // no exact length
};
constexpr uint32_t PSD_LARGE = 1; // state.flags: psb layout

// state: cursor the next field to read; value[0] the row count (channels x height); value[1] the
// raw image size, then the sum of the RLE byte counts.
int data_check_psd(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  handler_state_t &s = record->state;
  const uint64_t half = buffer_size / 2;
  const uint64_t window_end = record->size + half;
  const bool large = (s.flags & PSD_LARGE) != 0;
  for (;;) {
    switch (s.phase) {
    case PSD_SIZE:
      return window_end >= record->expected_size ? DATA_STOP : DATA_CONTINUE;
    case PSD_PLAIN:
      return DATA_CONTINUE;
    default:
      break;
    }
    const unsigned width = s.phase == PSD_LAYERS ? (large ? 8 : 4)
                           : s.phase == PSD_COMPRESSION ? 2
                           : s.phase == PSD_ROW_COUNTS  ? (large ? 4 : 2)
                                                        : 4;
    if (s.cursor + width > window_end)
      return DATA_CONTINUE;
    if (s.cursor + half < record->size) {
      s.phase = PSD_PLAIN;
      continue;
    }
    const uint8_t *p = buffer + (half + s.cursor - record->size);
    const uint64_t v = width == 8 ? read_be64(p, 0) : width == 4 ? read_be32(p, 0) : read_be16(p, 0);
    s.cursor += width;
    switch (s.phase) {
    case PSD_COLOUR_MODE:
    case PSD_RESOURCES:
    case PSD_LAYERS:
      if (v > ((uint64_t)1 << 44)) {
        s.phase = PSD_PLAIN;
        break;
      }
      s.cursor += v;
      s.phase++;
      break;
    case PSD_COMPRESSION:
      if (v == 0) {
        record->expected_size = s.cursor + s.value[1];
        s.phase = PSD_SIZE;
      } else if (v == 1) {
        s.value[1] = 0;
        s.phase = PSD_ROW_COUNTS;
      } else {
        s.phase = PSD_PLAIN;
      }
      break;
    case PSD_ROW_COUNTS:
      s.value[1] += v;
      if (--s.value[0] == 0) {
        record->expected_size = s.cursor + s.value[1];
        s.phase = PSD_SIZE;
      }
      break;
    }
  }
}

int check_psd(const uint8_t *buffer, bool large, carve_record_t *new_record) {
  // The six reserved bytes are zero.
  if (read_be16(buffer, 6) != 0 || read_be32(buffer, 8) != 0)
    return 0;
  const unsigned channels = read_be16(buffer, 12);
  const uint32_t height = read_be32(buffer, 14);
  const uint32_t width = read_be32(buffer, 18);
  const unsigned depth = read_be16(buffer, 22);
  const unsigned mode = read_be16(buffer, 24);
  const uint32_t max_side = large ? 300000 : 30000;
  if (channels < 1 || channels > 56 || height < 1 || height > max_side || width < 1 || width > max_side)
    return 0;
  if (depth != 1 && (depth == 0 || depth % 8 != 0))
    return 0;
  // Colour modes: bitmap, greyscale, indexed, RGB, CMYK, multichannel, duotone, Lab.
  if (mode > 9 || mode == 5 || mode == 6)
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = large ? "psb" : "psd";
  // The walk reads fields of up to 8 bytes at any offset.
  if (blocksize >= 16) {
    const uint64_t row_bytes = ((uint64_t)width * depth + 7) / 8;
    new_record->state.cursor = 26;
    new_record->state.flags = large ? PSD_LARGE : 0;
    new_record->state.value[0] = (uint64_t)channels * height;
    new_record->state.value[1] = (uint64_t)channels * height * row_bytes;
    new_record->data_check = data_check_psd;
  }
  return 1;
}

int header_check_psd(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  return check_psd(buffer, false, new_record);
}

int header_check_psb(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  return check_psd(buffer, true, new_record);
}

void register_psd(format_stats_t *stats) {
  static const uint8_t psd_header[6] = {'8', 'B', 'P', 'S', 0x00, 0x01};
  add_header_check(0, psd_header, sizeof(psd_header), header_check_psd, stats);
}

void register_psb(format_stats_t *stats) {
  static const uint8_t psb_header[6] = {'8', 'B', 'P', 'S', 0x00, 0x02};
  add_header_check(0, psb_header, sizeof(psb_header), header_check_psb, stats);
}

} // namespace

const format_descriptor_t format_psd = {
    .extension = "psd", .description = "Adobe Photoshop Image", .register_checks = register_psd};
const format_descriptor_t format_psb = {
    .extension = "psb", .description = "Adobe Photoshop large document", .register_checks = register_psb};
