// AMR narrow-band speech ("#!AMR" files).
//
// After the 6-byte magic come the speech frames, each a header byte and its speech bits: bit 7 is a
// zero pad, bits 6-3 the frame type (0-7 the eight codec modes, 8 comfort noise, 9-11 other silence
// descriptors, 15 no data; 12-14 are not used), bit 2 the quality flag (set in stored frames) and
// bits 1-0 zero pads. The frame type fixes the frame's size. There is no end marker: the data check
// steps from frame to frame and ends the file before the first byte that is not a frame header.
#include "carve/formats/data_window.h"
#include "carve/formats/format_list.h"

namespace {

constexpr uint64_t amr_magic_size = 6;

// Bytes of speech data after the header byte, by frame type; -1 for the unused types.
constexpr int frame_bytes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, -1, -1, -1, 0};

// The total size of the frame whose header byte is h, 0 when h is not a frame header.
unsigned frame_size(uint8_t h) {
  if ((h & 0x83) != 0 || (h & 0x04) == 0)
    return 0;
  const int n = frame_bytes[(h >> 3) & 0x0F];
  return n < 0 ? 0 : (unsigned)n + 1;
}

// state.cursor: the offset of the next frame header byte.
int data_check_amr(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  for (;;) {
    const uint8_t *p = in_window(buffer, buffer_size, record, record->state.cursor, 1);
    if (p == nullptr)
      return DATA_CONTINUE;
    const unsigned size = frame_size(*p);
    if (size == 0) {
      record->expected_size = record->state.cursor;
      return DATA_STOP;
    }
    record->state.cursor += size;
  }
}

int header_check_amr(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  // The first two frames must be frames (the second one lies within 38 bytes).
  const unsigned first = frame_size(buffer[amr_magic_size]);
  if (first == 0 || frame_size(buffer[amr_magic_size + first]) == 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "amr";
  new_record->state.cursor = amr_magic_size;
  new_record->data_check = data_check_amr;
  return 1;
}

void register_amr(format_stats_t *stats) {
  static const uint8_t amr_magic[6] = {'#', '!', 'A', 'M', 'R', 0x0A};
  add_header_check(0, amr_magic, sizeof(amr_magic), header_check_amr, stats);
}

} // namespace

const format_descriptor_t format_amr = {
    .extension = "amr", .description = "Adaptive Multi-Rate audio", .register_checks = register_amr};
