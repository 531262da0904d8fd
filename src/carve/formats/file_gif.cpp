// GIF pictures (87a and 89a).
//
// After the 6-byte signature comes the logical screen descriptor (7 bytes) and, when bit 7 of its
// packed byte (offset 10) is set, a global colour table of 3 * 2^(n+1) bytes, n the low three
// bits. Then a sequence of blocks, each introduced by one byte: "!" an extension (label byte, then
// data sub-blocks), "," an image (9 more descriptor bytes, an optional local colour table, the LZW
// minimum code size, then data sub-blocks), ";" the trailer that ends the file. Data sub-blocks
// are a length byte and that many bytes, closed by a zero length. Walking them gives the exact end.
#include <cstdint>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"

namespace {
void register_gif(format_stats_t *stats);
}

const format_descriptor_t format_gif = {
    .extension = "gif", .description = "Graphic Interchange Format", .register_checks = register_gif};

namespace {

// Where the walk is: at a block introducer, in a run of data sub-blocks, or at the packed byte of
// an image descriptor (which says whether a local colour table follows).
enum gif_phase : uint32_t { GIF_BLOCK = 0, GIF_SUB_BLOCKS = 1, GIF_IMAGE_PACKED = 2 };

// Bytes of the colour table a packed byte announces (global or local: same bits).
uint64_t colour_table_size(uint8_t packed) { return (packed & 0x80) != 0 ? 3u << ((packed & 7) + 1) : 0; }

// The walk reads one byte at a time at the cursor (state.cursor, a file offset), so a block
// boundary can fall anywhere in the structure.
int data_check_gif(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half; // file offset just past the newest block
  handler_state_t &s = record->state;
  while (s.cursor < end) {
    if (s.cursor + half < record->size)
      return DATA_ERROR; // behind the window: cannot happen with the cursor moving forward
    const uint8_t c = buffer[half + s.cursor - record->size];
    switch (s.phase) {
    case GIF_BLOCK:
      if (c == ';') {
        record->expected_size = s.cursor + 1;
        return DATA_STOP;
      }
      if (c == '!') {
        s.cursor += 2; // introducer and label
        s.phase = GIF_SUB_BLOCKS;
      } else if (c == ',') {
        s.cursor += 9; // introducer, left, top, width, height
        s.phase = GIF_IMAGE_PACKED;
      } else {
        return DATA_ERROR;
      }
      break;
    case GIF_IMAGE_PACKED:
      s.cursor += 1 + colour_table_size(c) + 1; // packed byte, local table, LZW minimum code size
      s.phase = GIF_SUB_BLOCKS;
      break;
    default: // GIF_SUB_BLOCKS
      s.cursor += 1 + (uint64_t)c;
      if (c == 0)
        s.phase = GIF_BLOCK;
      break;
    }
  }
  return DATA_CONTINUE;
}

int header_check_gif(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 13)
    return 0;
  const uint64_t first_block = 13 + colour_table_size(buffer[10]);
  if (first_block < buffer_size && buffer[first_block] != '!' && buffer[first_block] != ',')
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = format_gif.extension;
  if (blocksize >= 2) {
    new_record->state.cursor = first_block;
    new_record->state.phase = GIF_BLOCK;
    new_record->data_check = data_check_gif;
  }
  return 1;
}

const uint8_t gif87a[6] = {'G', 'I', 'F', '8', '7', 'a'};
const uint8_t gif89a[6] = {'G', 'I', 'F', '8', '9', 'a'};

void register_gif(format_stats_t *stats) {
  add_header_check(0, gif87a, sizeof(gif87a), header_check_gif, stats);
  add_header_check(0, gif89a, sizeof(gif89a), header_check_gif, stats);
}

} // namespace
