// WavPack audio (.wv): a sequence of blocks, each a 32-byte header ("wvpk", the block size less 8,
// the version 0x402..0x410, the total sample count, the index of the block's first sample, the
// block's sample count, flags, CRC) and its data. A file begins with the block of sample 0; the
// data check walks the blocks and ends the file after the last one. An APE tag or ID3v1 tag that
// players append is not part of the walk.
#include <cstring>

#include "carve/formats/data_window.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t wv_signature[4] = {'w', 'v', 'p', 'k'};

constexpr uint32_t WV_HEADER = 32;
// WavPack keeps blocks under one megabyte.
constexpr uint32_t WV_BLOCK_MAX = 1 << 20;

bool block_header_ok(const uint8_t *p) {
  const uint32_t size = read_le32(p, 4);
  const uint16_t version = read_le16(p, 8);
  return std::memcmp(p, wv_signature, 4) == 0 && size >= WV_HEADER - 8 && size <= WV_BLOCK_MAX &&
         version >= 0x402 && version <= 0x410;
}

// state.cursor: file offset of the next block header.
int data_check_wv(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const unsigned half = buffer_size / 2;
  const uint64_t end = record->size + half;
  uint64_t pos = record->state.cursor;
  while (pos + WV_HEADER <= end) {
    const uint8_t *p = in_window(buffer, buffer_size, record, pos, WV_HEADER);
    if (p == nullptr)
      return DATA_ERROR; // the walk never lags a whole block behind
    if (!block_header_ok(p)) {
      record->expected_size = pos;
      return DATA_STOP;
    }
    pos += 8 + (uint64_t)read_le32(p, 4);
  }
  record->state.cursor = pos;
  return DATA_CONTINUE;
}

int header_check_wv(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  // The first block of a file: sample index 0 (40 bits: the high byte sits at 10).
  if (!block_header_ok(buffer) || read_le32(buffer, 16) != 0 || buffer[10] != 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_wv.extension;
  if (new_record->blocksize >= WV_HEADER)
    new_record->data_check = data_check_wv;
  return 1;
}

void register_wv(format_stats_t *stats) {
  add_header_check(0, wv_signature, sizeof(wv_signature), header_check_wv, stats);
}

} // namespace

const format_descriptor_t format_wv = {
    .extension = "wv",
    .description = "WavPack, Hybrid Lossless Wavefile Compressor",
    .max_size = 104857600ULL,
    .register_checks = register_wv};
