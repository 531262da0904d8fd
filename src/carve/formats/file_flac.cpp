// FLAC audio.
//
// A FLAC file is "fLaC", a chain of metadata blocks (4-byte header: last-block flag and 7-bit type,
// 24-bit big-endian length) whose first is the 34-byte STREAMINFO, then the audio frames. Each frame
// starts with a header (14-bit sync 11111111 111110, blocking strategy, block size, sample rate,
// channels, sample size, the UTF-8 coded frame or sample number, the optional explicit block size
// and rate) closed by a CRC-8, and ends with a CRC-16 over the whole frame. STREAMINFO gives the
// stream's total sample count, so the walk knows which frame is the last one.
//
// A frame ends where the running CRC-16 over its bytes reaches zero and a valid frame header
// follows. The last frame has no header after it: it ends at such a zero when it completes the
// sample count and, if its start is still in the window, decoding its subframes confirms the end.
#include <cstring>

#include "carve/formats/data_window.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

static void register_flac(format_stats_t *stats);

const format_descriptor_t format_flac = {
    .extension = "flac", .description = "FLAC audio", .max_size = 1572864000ULL, .register_checks = register_flac};

namespace {

const uint8_t flac_magic_streaminfo[5] = {'f', 'L', 'a', 'C', 0x00};
const uint8_t flac_magic_streaminfo_last[5] = {'f', 'L', 'a', 'C', 0x80};

constexpr unsigned streaminfo_length = 34;
// Longest frame header: sync and codes (4), a 7-byte coded number, 16-bit block size and rate, CRC-8.
constexpr unsigned frame_header_max = 16;
// Without a maximum frame size in STREAMINFO, a frame longer than this ends the walk.
constexpr uint64_t frame_limit_default = 16u << 20;

// Where the walk is.
enum flac_phase : uint32_t {
  PHASE_METADATA = 0,     // cursor: next metadata block header
  PHASE_FRAME_HEADER = 1, // cursor: the first frame's header
  PHASE_FRAME_DATA = 2,   // mark: frame start; cursor: next byte the frame CRC-16 takes in
  PHASE_PLAIN = 3,        // the walk broke: the candidate runs on as if it had no data check
};

struct crc_tables {
  uint8_t crc8[256];
  uint16_t crc16[256];
  constexpr crc_tables() : crc8(), crc16() {
    for (unsigned i = 0; i < 256; i++) {
      unsigned c = i;
      for (int k = 0; k < 8; k++)
        c = (c & 0x80) ? ((c << 1) ^ 0x07) & 0xFF : (c << 1) & 0xFF;
      crc8[i] = (uint8_t)c;
      unsigned d = i << 8;
      for (int k = 0; k < 8; k++)
        d = (d & 0x8000) ? ((d << 1) ^ 0x8005) & 0xFFFF : (d << 1) & 0xFFFF;
      crc16[i] = (uint16_t)d;
    }
  }
};
constexpr crc_tables tables;

uint16_t crc16_add(uint16_t crc, uint8_t byte) { return (uint16_t)((crc << 8) ^ tables.crc16[(crc >> 8) ^ byte]); }

// The walk's numbers, packed into the handler state:
//   value[0]  samples of the frames already closed
//   value[1]  total samples (low 40 bits) and the frame length limit (high 24 bits)
//   phase     flac_phase (low 8 bits), block size of the current frame (high 24 bits)
//   flags     CRC-16 so far (low 16 bits), blocking strategy bit + 1 of the first frame (bits 16-17)
uint64_t total_samples(const carve_record_t *r) { return r->state.value[1] & 0xFFFFFFFFFFULL; }
uint64_t frame_limit(const carve_record_t *r) {
  const uint64_t l = r->state.value[1] >> 40;
  return l != 0 ? l : frame_limit_default;
}
uint32_t phase_of(const carve_record_t *r) { return r->state.phase & 0xFF; }
uint32_t frame_samples(const carve_record_t *r) { return r->state.phase >> 8; }

// Length of the frame header at p (at least frame_header_max readable bytes) and its block size in
// samples; 0 when it is not a valid header with a matching CRC-8.
unsigned frame_header(const uint8_t *p, uint32_t *samples) {
  if (p[0] != 0xFF || (p[1] & 0xFE) != 0xF8)
    return 0;
  const unsigned bs_code = p[2] >> 4;
  const unsigned rate_code = p[2] & 0x0F;
  const unsigned channels = p[3] >> 4;
  const unsigned depth = (p[3] >> 1) & 7;
  if (bs_code == 0 || rate_code == 15 || channels > 10 || depth == 3 || (p[3] & 1) != 0)
    return 0;
  // The frame (or sample) number, UTF-8 coded in 1 to 7 bytes.
  unsigned n = 4;
  unsigned extra;
  const uint8_t lead = p[n];
  if (lead < 0x80)
    extra = 0;
  else if ((lead & 0xE0) == 0xC0)
    extra = 1;
  else if ((lead & 0xF0) == 0xE0)
    extra = 2;
  else if ((lead & 0xF8) == 0xF0)
    extra = 3;
  else if ((lead & 0xFC) == 0xF8)
    extra = 4;
  else if ((lead & 0xFE) == 0xFC)
    extra = 5;
  else if (lead == 0xFE)
    extra = 6;
  else
    return 0;
  n++;
  for (unsigned k = 0; k < extra; k++, n++)
    if ((p[n] & 0xC0) != 0x80)
      return 0;
  uint32_t bs;
  if (bs_code == 1)
    bs = 192;
  else if (bs_code <= 5)
    bs = 576u << (bs_code - 2);
  else if (bs_code == 6)
    bs = (uint32_t)p[n++] + 1;
  else if (bs_code == 7) {
    bs = (uint32_t)read_be16(p, n) + 1;
    n += 2;
  } else
    bs = 256u << (bs_code - 8);
  if (rate_code == 12)
    n += 1;
  else if (rate_code == 13 || rate_code == 14)
    n += 2;
  uint8_t crc = 0;
  for (unsigned k = 0; k < n; k++)
    crc = tables.crc8[crc ^ p[k]];
  if (crc != p[n])
    return 0;
  *samples = bs;
  return n + 1;
}

// Reads bits, most significant first, from [p, p + size); past the end it reads zeros and sets
// overrun.
struct bit_reader {
  const uint8_t *p;
  uint64_t size;
  uint64_t bit = 0;
  bool overrun = false;
  uint32_t read(unsigned n) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; i++) {
      const uint64_t byte = bit >> 3;
      unsigned b = 0;
      if (byte < size)
        b = (p[byte] >> (7 - (bit & 7))) & 1;
      else
        overrun = true;
      v = v << 1 | b;
      bit++;
    }
    return v;
  }
  void skip(uint64_t n) {
    bit += n;
    if ((bit + 7) >> 3 > size)
      overrun = true;
  }
  // Counts the zero bits before the next 1 bit and reads past it.
  uint64_t unary() {
    uint64_t zeros = 0;
    for (;;) {
      const uint64_t byte = bit >> 3;
      if (byte >= size) {
        overrun = true;
        return zeros;
      }
      // Whole zero bytes at once.
      if ((bit & 7) == 0 && p[byte] == 0) {
        zeros += 8;
        bit += 8;
        continue;
      }
      if ((p[byte] >> (7 - (bit & 7))) & 1) {
        bit++;
        return zeros;
      }
      zeros++;
      bit++;
    }
  }
};

// Sample sizes by the frame header's code; 0: taken from STREAMINFO (or reserved).
const unsigned sample_sizes[8] = {0, 8, 12, 0, 16, 20, 24, 32};

// Skips the residual of a subframe: Rice-coded partitions.
bool skip_residual(bit_reader &b, uint32_t block, unsigned order) {
  const unsigned method = b.read(2);
  if (method > 1)
    return false;
  const unsigned param_bits = method == 0 ? 4 : 5;
  const unsigned escape = method == 0 ? 15 : 31;
  const unsigned partition_order = b.read(4);
  const uint32_t per_partition = block >> partition_order;
  if ((per_partition << partition_order) != block || per_partition < order)
    return false;
  for (uint32_t k = 0; k < (1u << partition_order) && !b.overrun; k++) {
    const uint32_t n = k == 0 ? per_partition - order : per_partition;
    const unsigned param = b.read(param_bits);
    if (param == escape) {
      b.skip((uint64_t)b.read(5) * n);
      continue;
    }
    for (uint32_t i = 0; i < n && !b.overrun; i++) {
      b.unary();
      b.skip(param);
    }
  }
  return !b.overrun;
}

// The frame runs past the readable bytes.
constexpr uint64_t frame_runs_on = ~0ULL;

// Length of the frame at p by decoding its subframes (size readable bytes): frame_runs_on when it
// needs more bytes, 0 when it cannot be settled this way (a sample size left to STREAMINFO,
// reserved codes).
uint64_t decoded_frame_length(const uint8_t *p, uint64_t size, unsigned header, uint32_t block) {
  const unsigned assignment = p[3] >> 4;
  const unsigned bps = sample_sizes[(p[3] >> 1) & 7];
  if (bps == 0)
    return 0;
  const unsigned channels = assignment < 8 ? assignment + 1 : 2;
  bit_reader b{p, size};
  b.bit = (uint64_t)header * 8;
  for (unsigned ch = 0; ch < channels; ch++) {
    // The side channel of a stereo decorrelation has one bit more.
    unsigned depth = bps;
    if ((assignment == 8 && ch == 1) || (assignment == 9 && ch == 0) || (assignment == 10 && ch == 1))
      depth++;
    if (b.read(1) != 0)
      return b.overrun ? frame_runs_on : 0;
    const unsigned type = b.read(6);
    if (b.read(1) != 0) {
      const uint64_t wasted = b.unary() + 1;
      if (wasted >= depth)
        return 0;
      depth -= (unsigned)wasted;
    }
    if (type == 0) {
      b.skip(depth);
    } else if (type == 1) {
      b.skip((uint64_t)depth * block);
    } else if ((type & 0x38) == 0x08 && (type & 7) <= 4) {
      const unsigned order = type & 7;
      b.skip((uint64_t)order * depth);
      if (!skip_residual(b, block, order) && !b.overrun)
        return 0;
    } else if (type & 0x20) {
      const unsigned order = (type & 0x1F) + 1;
      b.skip((uint64_t)order * depth);
      const unsigned precision = b.read(4);
      if (precision == 15)
        return 0;
      b.skip(5 + (uint64_t)order * (precision + 1));
      if (!skip_residual(b, block, order) && !b.overrun)
        return 0;
    } else {
      return 0;
    }
    if (b.overrun)
      return frame_runs_on;
  }
  // Zero bits up to the byte boundary, then the CRC-16.
  const uint64_t length = ((b.bit + 7) >> 3) + 2;
  return length > size ? frame_runs_on : length;
}

// Starts the frame whose header is at offset f; false when there is none.
bool open_frame(const data_window &w, uint64_t f, carve_record_t *r) {
  uint32_t samples = 0;
  const uint8_t *p = w.at(f);
  const unsigned n = frame_header(p, &samples);
  if (n == 0)
    return false;
  const uint32_t strategy = (uint32_t)(p[1] & 1) + 1;
  const uint32_t first = (r->state.flags >> 16) & 3;
  if (first != 0 && first != strategy)
    return false;
  if (r->state.value[0] + samples > total_samples(r))
    return false;
  uint16_t crc = 0;
  for (unsigned k = 0; k < n; k++)
    crc = crc16_add(crc, p[k]);
  r->state.mark = f;
  r->state.cursor = f + n;
  r->state.phase = PHASE_FRAME_DATA | (samples << 8);
  r->state.flags = crc | (strategy << 16);
  return true;
}

// In the last frame no header follows to confirm the CRC-16: where the frame's start is still in
// the window, its subframes are decoded to tell the true end from a chance zero of the CRC inside
// the frame (one in 65536 bytes). Otherwise, or when the frame's codes cannot be decoded here, the
// first zero is taken.
bool last_frame_ends_at(const data_window &w, const carve_record_t *r, uint64_t c) {
  const uint64_t mark = r->state.mark;
  if (!w.holds(mark))
    return true;
  const uint8_t *p = w.at(mark);
  uint32_t samples = 0;
  const unsigned header = frame_header(p, &samples);
  const uint64_t length = decoded_frame_length(p, w.end() - mark, header, samples);
  if (length == 0)
    return true;
  return length != frame_runs_on && mark + length == c;
}

int give_up(carve_record_t *r) {
  r->state.phase = PHASE_PLAIN;
  return DATA_CONTINUE;
}

int data_check_flac(const uint8_t *buffer, unsigned buffer_size, carve_record_t *r) {
  const data_window w{buffer, buffer_size / 2u, r->size};
  if (phase_of(r) == PHASE_PLAIN)
    return DATA_CONTINUE;
  if (!w.holds(r->state.cursor))
    return DATA_CONTINUE;
  if (phase_of(r) == PHASE_METADATA) {
    while (r->state.cursor + 4 <= w.end()) {
      const uint8_t *h = w.at(r->state.cursor);
      if ((h[0] & 0x7F) == 0x7F)
        return give_up(r);
      r->state.cursor += 4 + ((uint64_t)h[1] << 16 | (uint64_t)h[2] << 8 | h[3]);
      if (h[0] & 0x80) {
        r->state.phase = PHASE_FRAME_HEADER;
        break;
      }
    }
    if (phase_of(r) == PHASE_METADATA || !w.holds(r->state.cursor))
      return DATA_CONTINUE;
  }
  if (phase_of(r) == PHASE_FRAME_HEADER) {
    if (r->state.cursor + frame_header_max > w.end())
      return DATA_CONTINUE;
    if (!open_frame(w, r->state.cursor, r))
      return give_up(r);
  }
  // Frame data: take bytes into the CRC-16; where it is zero the frame may end there.
  uint64_t c = r->state.cursor;
  uint16_t crc = (uint16_t)r->state.flags;
  const uint64_t end = w.end();
  for (;;) {
    const uint64_t mark = r->state.mark;
    // A frame holds at least its header, one subframe header byte and the CRC-16.
    if (crc == 0 && c >= mark + 9) {
      const uint64_t samples = r->state.value[0] + frame_samples(r);
      if (samples == total_samples(r) && last_frame_ends_at(w, r, c)) {
        r->expected_size = c;
        return DATA_STOP;
      }
      if (c + frame_header_max > end)
        break; // the next call looks for the following header again
      const uint64_t done = r->state.value[0];
      r->state.value[0] = samples;
      if (open_frame(w, c, r)) {
        c = r->state.cursor;
        crc = (uint16_t)r->state.flags;
        continue;
      }
      r->state.value[0] = done;
    }
    if (c >= end)
      break;
    if (c >= mark + frame_limit(r))
      return give_up(r);
    crc = crc16_add(crc, *w.at(c));
    c++;
  }
  r->state.cursor = c;
  r->state.flags = (r->state.flags & 0xFFFF0000u) | crc;
  return DATA_CONTINUE;
}

int header_check_flac(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 42)
    return 0;
  // The first metadata block is STREAMINFO, 34 bytes long.
  const uint32_t length = (uint32_t)buffer[5] << 16 | (uint32_t)buffer[6] << 8 | buffer[7];
  if (length != streaminfo_length)
    return 0;
  const uint8_t *si = buffer + 8;
  const unsigned min_block = read_be16(si, 0);
  const unsigned max_block = read_be16(si, 2);
  if (min_block < 16 || max_block < min_block)
    return 0;
  const uint32_t min_frame = (uint32_t)si[4] << 16 | (uint32_t)si[5] << 8 | si[6];
  const uint32_t max_frame = (uint32_t)si[7] << 16 | (uint32_t)si[8] << 8 | si[9];
  if (min_frame != 0 && max_frame != 0 && min_frame > max_frame)
    return 0;
  const uint32_t rate = (uint32_t)si[10] << 12 | (uint32_t)si[11] << 4 | si[12] >> 4;
  if (rate == 0 || rate > 655350)
    return 0;
  const unsigned bits = (((si[12] & 1) << 4) | (si[13] >> 4)) + 1;
  if (bits < 4)
    return 0;
  const uint64_t total = (uint64_t)(si[13] & 0x0F) << 32 | read_be32(si, 14);
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "flac";
  new_record->min_size = length + 4;
  // The frame walk reads whole frame headers at a block boundary.
  if (total != 0 && blocksize >= frame_header_max) {
    new_record->state.cursor = 4;
    new_record->state.value[1] = total | (uint64_t)max_frame << 40;
    new_record->data_check = data_check_flac;
  }
  return 1;
}

} // namespace

static void register_flac(format_stats_t *stats) {
  add_header_check(0, flac_magic_streaminfo, sizeof(flac_magic_streaminfo), header_check_flac, stats);
  add_header_check(0, flac_magic_streaminfo_last, sizeof(flac_magic_streaminfo_last), header_check_flac, stats);
}
