// PCX pictures.
//
// A 128-byte header: 0A, the version (0, 2, 3, 4 or 5), the encoding (1: run-length; 0: none),
// bits per pixel per plane (1, 2, 4 or 8), the window xmin, ymin, xmax, ymax (16-bit), the
// resolution, a 16-colour palette (48 bytes), a reserved zero byte (64), the plane count (65),
// the bytes per line of a plane (66, even, enough for the width), the palette type (68: 0-2), the
// screen size, and 54 zero bytes. Then planes * bytes per line * height bytes of pixels, each
// byte with its two top bits set a repeat count (low six bits) for the next byte. A version 5
// picture of 8 bits in one plane ends with 0C and a 768-byte palette. Decoding the run lengths
// gives the exact end.
#include <cstdint>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_pcx(format_stats_t *stats);
}

const format_descriptor_t format_pcx = {
    .extension = "pcx", .description = "PCX bitmap image", .register_checks = register_pcx};

namespace {

constexpr unsigned header_size = 128;
constexpr uint32_t FLAG_PALETTE = 1; // a 256-colour palette follows the pixels

// Walk phases: at a code byte, at the repeated byte of a run, after the pixels.
enum pcx_phase : uint32_t { PCX_CODE = 0, PCX_RUN_VALUE = 1, PCX_AFTER = 2 };

// Ends the candidate at offset end_offset (the block holding it may come later).
int finish(carve_record_t *record, uint64_t end_offset, uint64_t end) {
  record->expected_size = end_offset;
  if (end_offset <= end)
    return DATA_STOP;
  record->data_check = data_check_size;
  return DATA_CONTINUE;
}

// state.cursor: the next byte to read; state.value[0]: pixel bytes still to decode.
int data_check_pcx(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  handler_state_t &s = record->state;
  while (s.cursor < end) {
    if (s.cursor + half < record->size)
      return DATA_ERROR;
    const uint8_t c = buffer[half + s.cursor - record->size];
    if (s.phase == PCX_AFTER) {
      if ((s.flags & FLAG_PALETTE) != 0 && c == 0x0C)
        return finish(record, s.cursor + 769, end);
      return finish(record, s.cursor, end); // no palette marker: the pixels end the file
    }
    s.cursor++;
    uint64_t count = 1;
    if (s.phase == PCX_RUN_VALUE) {
      count = s.value[1];
      s.phase = PCX_CODE;
    } else if ((c & 0xC0) == 0xC0) {
      s.value[1] = c & 0x3F;
      s.phase = PCX_RUN_VALUE;
      continue;
    }
    s.value[0] = count >= s.value[0] ? 0 : s.value[0] - count;
    if (s.value[0] == 0) {
      if ((s.flags & FLAG_PALETTE) == 0)
        return finish(record, s.cursor, end);
      s.phase = PCX_AFTER;
    }
  }
  return DATA_CONTINUE;
}

int header_check_pcx(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < header_size + 1)
    return 0;
  const uint8_t version = buffer[1];
  const uint8_t encoding = buffer[2];
  const uint8_t bits = buffer[3];
  if (version == 1 || version > 5 || encoding > 1 || (bits != 1 && bits != 2 && bits != 4 && bits != 8))
    return 0;
  if (buffer[64] != 0 || buffer[65] == 0 || buffer[65] > 4 || read_le16(buffer, 68) > 2)
    return 0;
  for (unsigned i = 74; i < header_size; i++)
    if (buffer[i] != 0)
      return 0;
  const uint16_t xmin = read_le16(buffer, 4);
  const uint16_t ymin = read_le16(buffer, 6);
  const uint16_t xmax = read_le16(buffer, 8);
  const uint16_t ymax = read_le16(buffer, 10);
  const uint16_t line = read_le16(buffer, 66);
  if (xmax < xmin || ymax < ymin || line == 0 || line % 2 != 0)
    return 0;
  if (line < ((uint64_t)(xmax - xmin + 1) * bits + 7) / 8)
    return 0;
  const uint64_t pixels = (uint64_t)buffer[65] * line * (uint64_t)(ymax - ymin + 1);
  const bool palette = version == 5 && bits == 8 && buffer[65] == 1;
  reset_carve_record(new_record);
  new_record->extension = format_pcx.extension;
  if (encoding == 0) {
    new_record->expected_size = header_size + pixels + (palette ? 769 : 0);
    new_record->data_check = data_check_size;
  } else {
    new_record->state.cursor = header_size;
    new_record->state.value[0] = pixels;
    new_record->state.phase = PCX_CODE;
    new_record->state.flags = palette ? FLAG_PALETTE : 0;
    new_record->data_check = data_check_pcx;
  }
  return 1;
}

const uint8_t pcx_manufacturer[1] = {0x0A};

void register_pcx(format_stats_t *stats) {
  add_header_check(0, pcx_manufacturer, sizeof(pcx_manufacturer), header_check_pcx, stats);
}

} // namespace
