// xz streams.
//
// A stream starts with a 12-byte header: the magic FD "7zXZ" 00, two bytes of stream flags (the
// first always 0, the second the check type in its low nibble) and the CRC32 of those two bytes.
// Nothing in the header tells the stream's length, so the data check decodes the stream with
// liblzma as its blocks arrive; the decoder stops right after the stream footer, which gives the
// exact length. A file may hold several streams, separated by zero padding.
#include <lzma.h>
#include <zlib.h>

#include <cstring>
#include <new>

#include "carve/candidate_decoder.h"
#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

struct xz_decoder {
  lzma_stream stream = LZMA_STREAM_INIT;
  uint8_t out[16384];
};

void *xz_create() {
  auto *d = new (std::nothrow) xz_decoder;
  if (d == nullptr)
    return nullptr;
  if (lzma_stream_decoder(&d->stream, UINT64_MAX, 0) != LZMA_OK) {
    delete d;
    return nullptr;
  }
  return d;
}

void xz_destroy(void *state) {
  auto *d = static_cast<xz_decoder *>(state);
  lzma_end(&d->stream);
  delete d;
}

const candidate_decoder_ops xz_ops = {xz_create, xz_destroy};

const uint8_t xz_magic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};

enum xz_phase : uint32_t {
  XZ_DECODING = 0, // feeding the stream that starts at state.mark to the decoder
  XZ_PADDING = 1,  // after a stream: zero padding, then maybe another stream
};

// Decoding failed or the decoder was lost: the end of the last complete stream, when there was
// one, is the file's end; otherwise the candidate keeps no exact length.
int xz_give_up(carve_record_t *record) {
  handler_state_t &s = record->state;
  candidate_decoder_release(s.value[0]);
  if (s.value[1] != 0) {
    record->expected_size = s.value[1];
    return DATA_STOP;
  }
  s.flags = 1;
  return DATA_CONTINUE;
}

// state: value[0] the decoder's ticket, value[1] the end of the last complete stream, mark the
// start of the stream being decoded, cursor the next byte to feed or to look at, flags set once
// decoding has been given up. Streams may follow one another, each after zero padding whose length
// is a multiple of four; the padding only counts when a stream follows it.
int data_check_xz(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  handler_state_t &s = record->state;
  if (s.flags != 0)
    return DATA_CONTINUE;
  const uint64_t half = buffer_size / 2;
  const uint64_t window_end = record->size + half;
  if (s.cursor + half < record->size)
    return xz_give_up(record);
  for (;;) {
    const uint8_t *at = buffer + (half + s.cursor - record->size);
    if (s.phase == XZ_PADDING) {
      const uint64_t end = s.value[1];
      while (s.cursor < window_end && *at == 0) {
        s.cursor++;
        at++;
      }
      if (s.cursor == window_end) {
        // Zeros up to here: wait one more block for a stream that may follow.
        if (window_end - end > half) {
          record->expected_size = end;
          return DATA_STOP;
        }
        return DATA_CONTINUE;
      }
      if ((s.cursor - end) % 4 != 0) {
        record->expected_size = end;
        return DATA_STOP;
      }
      if (s.cursor + sizeof(xz_magic) > window_end)
        return DATA_CONTINUE;
      if (std::memcmp(at, xz_magic, sizeof(xz_magic)) != 0) {
        record->expected_size = end;
        return DATA_STOP;
      }
      s.mark = s.cursor;
      s.value[0] = 0; // a new decoder for the next stream
      s.phase = XZ_DECODING;
      continue;
    }
    auto *d = static_cast<xz_decoder *>(candidate_decoder(&s.value[0], &xz_ops));
    if (d == nullptr)
      return xz_give_up(record);
    d->stream.next_in = at;
    d->stream.avail_in = window_end - s.cursor;
    for (;;) {
      d->stream.next_out = d->out;
      d->stream.avail_out = sizeof(d->out);
      const lzma_ret r = lzma_code(&d->stream, LZMA_RUN);
      if (r == LZMA_STREAM_END)
        break;
      if (r != LZMA_OK)
        return xz_give_up(record); // damaged, or not this stream's data
      if (d->stream.avail_in == 0 && d->stream.avail_out != 0) {
        s.cursor = window_end;
        return DATA_CONTINUE;
      }
    }
    s.value[1] = s.mark + d->stream.total_in;
    s.cursor = s.value[1];
    candidate_decoder_release(s.value[0]);
    record->expected_size = s.value[1];
    s.phase = XZ_PADDING;
  }
}

int header_check_xz(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  (void)buffer_size;
  // Check types: none, CRC32, CRC64, SHA-256.
  const uint8_t check = buffer[7];
  if (buffer[6] != 0 || (check != 0x00 && check != 0x01 && check != 0x04 && check != 0x0A))
    return 0;
  if (crc32(0, buffer + 6, 2) != read_le32(buffer, 8))
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "xz";
  new_record->data_check = data_check_xz;
  return 1;
}

void register_xz(format_stats_t *stats) {
  static const uint8_t xz_header[7] = {0xFD, '7', 'z', 'X', 'Z', 0x00, 0x00};
  add_header_check(0, xz_header, sizeof(xz_header), header_check_xz, stats);
}

} // namespace

const format_descriptor_t format_xz = {
    .extension = "xz", .description = "xz compressed data", .register_checks = register_xz};
