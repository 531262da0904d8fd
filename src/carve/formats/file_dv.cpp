// DV video (raw DIF streams).
//
// A DV frame is made of DIF sequences (10 for 525/60 systems, 12 for 625/50), each 150 DIF blocks
// of 80 bytes. Every block starts with a 3-byte id: the section type (top three bits: 0 header,
// 1 subcode, 2 video auxiliary, 3 audio, 4 video), the sequence number (top four bits of the second
// byte) with the channel bit and two bits set to one, then the block number. The frame starts with
// the header block of sequence 0 (1F 07 00), whose fourth byte holds the 50/60 flag (DSF, top bit)
// and six reserved one bits; the next bytes hold the application ids under reserved one bits. Then
// come two subcode blocks (numbers 0 and 1) and three video auxiliary blocks.
//
// A raw DV file is a sequence of such frames and has no end marker: the data check steps from frame
// to frame and ends the file where the next frame's header block is missing.
#include "carve/formats/data_window.h"
#include "carve/formats/format_list.h"

namespace {

constexpr unsigned dif_block = 80;
constexpr uint64_t sequence_size = 150 * dif_block;

// The DIF block id of a section type with the sequence and channel of the header block.
bool block_id(const uint8_t *p, unsigned section, uint8_t sequence_byte, uint8_t number) {
  return (p[0] >> 5) == section && p[1] == sequence_byte && p[2] == number;
}

bool frame_header_at(const uint8_t *p, uint8_t dsf) {
  // Sequence 0 of either channel of a 50 Mbit/s stream: both are frames of the stream.
  return p[0] == 0x1F && (p[1] & 0xF7) == 0x07 && p[2] == 0 && (p[3] & 0x80) == dsf;
}

// state.cursor: the offset of the next frame; state.value[0]: the frame size; state.flags: DSF.
int data_check_dv(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  for (;;) {
    const uint8_t *p = in_window(buffer, buffer_size, record, record->state.cursor, 4);
    if (p == nullptr)
      return DATA_CONTINUE;
    if (!frame_header_at(p, (uint8_t)record->state.flags)) {
      record->expected_size = record->state.cursor;
      return DATA_STOP;
    }
    record->state.cursor += record->state.value[0];
  }
}

int header_check_dv(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size; // reads the first 243 bytes
  (void)safe_header_only;
  // The frames of a stream being carved, and DV frames inside AVI and QuickTime files, do not
  // start files of their own.
  if (current != nullptr && current->stats != nullptr &&
      (current->stats->format == &format_dv || current->stats->format == &format_riff ||
       current->stats->format == &format_mov))
    return 0;
  if ((buffer[3] & 0x7F) != 0x3F || (buffer[4] & 0xF8) != 0xF8)
    return 0;
  for (unsigned i = 5; i < 8; i++)
    if ((buffer[i] & 0x78) != 0x78)
      return 0;
  if (!block_id(buffer + dif_block, 1, 0x07, 0) || !block_id(buffer + 2 * dif_block, 1, 0x07, 1) ||
      !block_id(buffer + 3 * dif_block, 2, 0x07, 0))
    return 0;
  const uint8_t dsf = buffer[3] & 0x80;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "dv";
  new_record->state.value[0] = (dsf != 0 ? 12 : 10) * sequence_size;
  new_record->min_size = new_record->state.value[0];
  if (blocksize >= 4) {
    new_record->state.cursor = 0;
    new_record->state.flags = dsf;
    new_record->data_check = data_check_dv;
  }
  return 1;
}

void register_dv(format_stats_t *stats) {
  static const uint8_t dif_header[3] = {0x1F, 0x07, 0x00};
  add_header_check(0, dif_header, sizeof(dif_header), header_check_dv, stats);
}

} // namespace

const format_descriptor_t format_dv = {
    .extension = "dv", .description = "DV digital video", .register_checks = register_dv};
