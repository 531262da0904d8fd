// MPEG-1 and MPEG-2 program streams and video elementary streams.
//
// A program stream is a run of packs, each a pack header (00 00 01 BA: 12 bytes in MPEG-1, 14 bytes
// and up to 7 stuffing bytes in MPEG-2) followed by packets that carry their own length (00 00 01
// and a stream ID of BB or above, then a 16-bit big-endian length); the program end code 00 00 01
// B9 closes it, and writers that leave it out end the file after the last packet, so the walk ends
// the file at the end code or at the first bytes that are neither a pack nor a packet.
//
// A video elementary stream starts with a sequence header (00 00 01 B3), possibly preceded by a
// sequence extension (00 00 01 B5), and its coded data carry no lengths; it ends with the sequence
// end code 00 00 01 B7. Start codes do not occur inside the coded data, so the first end code
// closes the file; without one the candidate runs to the next file.
//
// Every pack and every repeated sequence header of a file would look like a new file: while an
// MPEG file is being carved, these headers belong to it.
#include <cstring>

#include "carve/formats/data_window.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

static void register_mpg(format_stats_t *stats);

const format_descriptor_t format_mpg = {
    .extension = "mpg", .description = "MPEG video", .register_checks = register_mpg};

namespace {

const uint8_t sequence_header[4] = {0x00, 0x00, 0x01, 0xB3};
const uint8_t extension_start[4] = {0x00, 0x00, 0x01, 0xB5};
const uint8_t pack_header[4] = {0x00, 0x00, 0x01, 0xBA};
const uint8_t system_header[4] = {0x00, 0x00, 0x01, 0xBB};

constexpr uint8_t program_end = 0xB9;
constexpr uint8_t sequence_end = 0xB7;
// The longest header the walk reads at a block boundary: an MPEG-2 pack header.
constexpr unsigned pack_header_max = 14;

// Looks for 00 00 01 B7. state.cursor: the next offset where the end code may start.
int data_check_m2v(const uint8_t *buffer, unsigned buffer_size, carve_record_t *r) {
  const data_window w{buffer, buffer_size / 2u, r->size};
  uint64_t c = r->state.cursor;
  if (!w.holds(c))
    c = w.size - w.half;
  const uint64_t end = w.end();
  while (c + 4 <= end) {
    // The 01 byte of a start code beginning at c or later, with the code byte after it readable.
    const uint8_t *from = w.at(c + 2);
    const void *hit = std::memchr(from, 0x01, (size_t)(end - c - 3));
    if (hit == nullptr) {
      c = end - 3;
      break;
    }
    const uint64_t at = c + 2 + (uint64_t)((const uint8_t *)hit - from);
    const uint8_t *q = w.at(at);
    if (q[-2] == 0 && q[-1] == 0 && q[1] == sequence_end) {
      r->expected_size = at + 2;
      return DATA_STOP;
    }
    c = at - 1;
  }
  r->state.cursor = c;
  return DATA_CONTINUE;
}

// Pack and packet walk of a program stream. expected_size: the next pack or packet.
int data_check_mpg(const uint8_t *buffer, unsigned buffer_size, carve_record_t *r) {
  const data_window w{buffer, buffer_size / 2u, r->size};
  if (!w.holds(r->expected_size))
    return DATA_CONTINUE;
  while (r->expected_size + pack_header_max <= w.end()) {
    const uint8_t *p = w.at(r->expected_size);
    if (p[0] != 0 || p[1] != 0 || p[2] != 1)
      return DATA_STOP;
    if (p[3] == program_end) {
      r->expected_size += 4;
      return DATA_STOP;
    }
    if (p[3] == 0xBA) {
      if ((p[4] & 0xC0) == 0x40)
        r->expected_size += 14 + (p[13] & 7);
      else if ((p[4] & 0xF0) == 0x20)
        r->expected_size += 12;
      else
        return DATA_STOP;
    } else if (p[3] >= 0xBB) {
      r->expected_size += 6 + (uint64_t)read_be16(p, 4);
    } else {
      return DATA_STOP;
    }
  }
  return DATA_CONTINUE;
}

// Pack header after its start code: MPEG-2 (01 marker bits) or MPEG-1 (0010 marker bits).
bool pack_valid(const uint8_t *p) {
  if ((p[4] & 0xC0) == 0x40) {
    // '01', SCR 32..30, 1, SCR 29..15, 1, SCR 14..0, 1, SCR extension, 1, mux rate, 11, reserved,
    // stuffing length.
    return (p[4] & 0x04) && (p[6] & 0x04) && (p[8] & 0x04) && (p[9] & 0x01) && (p[12] & 0x03) == 0x03;
  }
  if ((p[4] & 0xF0) == 0x20) {
    // '0010', SCR 32..30, 1, SCR 29..15, 1, SCR 14..0, 1, 1, mux rate, 1.
    return (p[4] & 0x01) && (p[6] & 0x01) && (p[8] & 0x01) && (p[9] & 0x80) && (p[11] & 0x01);
  }
  return false;
}

// Sequence header: size, aspect ratio, frame rate, the marker bit after the bit rate.
bool sequence_valid(const uint8_t *p) {
  const unsigned width = (unsigned)p[4] << 4 | p[5] >> 4;
  const unsigned height = (unsigned)(p[5] & 0x0F) << 8 | p[6];
  const unsigned aspect = p[7] >> 4;
  const unsigned rate = p[7] & 0x0F;
  return width != 0 && height != 0 && aspect >= 1 && aspect <= 14 && rate >= 1 && rate <= 8 && (p[10] & 0x20);
}

// System header: length, then marker bits around the rate bound and the audio bound.
bool system_valid(const uint8_t *p) {
  const unsigned length = read_be16(p, 4);
  return length >= 6 && (p[6] & 0x80) && (p[8] & 0x01) && (p[10] & 0x20) && p[11] == 0xFF;
}

// Sequence extension (identifier 1): profile and level, chroma format, marker bit.
bool extension_valid(const uint8_t *p) {
  if ((p[4] >> 4) != 1)
    return false;
  const unsigned chroma = (p[5] >> 1) & 3;
  return chroma != 0 && (p[7] & 0x01);
}

int header_check_mpg(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  if (buffer_size < 16)
    return 0;
  if (current != nullptr && current->stats != nullptr && current->stats->format == &format_mpg)
    return 0;
  bool program;
  switch (buffer[3]) {
  case 0xBA:
    if (!pack_valid(buffer))
      return 0;
    program = true;
    break;
  case 0xBB:
    if (!system_valid(buffer))
      return 0;
    program = true;
    break;
  case 0xB3:
    if (!sequence_valid(buffer))
      return 0;
    program = false;
    break;
  default:
    if (!extension_valid(buffer))
      return 0;
    program = false;
    break;
  }
  reset_carve_record(new_record);
  new_record->extension = "mpg";
  if (program && new_record->blocksize >= pack_header_max) {
    new_record->data_check = data_check_mpg;
  } else if (!program && new_record->blocksize >= 4) {
    new_record->state.cursor = 4;
    new_record->data_check = data_check_m2v;
  }
  return 1;
}

} // namespace

static void register_mpg(format_stats_t *stats) {
  add_header_check(0, sequence_header, 4, header_check_mpg, stats);
  add_header_check(0, extension_start, 4, header_check_mpg, stats);
  add_header_check(0, pack_header, 4, header_check_mpg, stats);
  add_header_check(0, system_header, 4, header_check_mpg, stats);
}
