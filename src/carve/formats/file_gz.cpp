// gzip compressed data.
//
// A gzip member is a 10-byte header (1F 8B, method 8 = deflate, flags, modification time, extra
// flags, operating system), the optional fields the flags announce (extra field, file name,
// comment, header CRC), a raw deflate stream and an 8-byte trailer (CRC-32 and length of the
// data). Several members may follow one another in one file. Only the deflate stream knows where
// it ends, so the data check inflates it block by block with zlib, in the carving thread's
// candidate decoder, and after each member looks for the next one.
#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <new>

#include "carve/candidate_decoder.h"
#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_gz(format_stats_t *stats);
}

const format_descriptor_t format_gz = {
    .extension = "gz", .description = "gzip compressed data", .register_checks = register_gz};

namespace {

enum gz_flag : uint8_t { FHCRC = 0x02, FEXTRA = 0x04, FNAME = 0x08, FCOMMENT = 0x10 };

// The header must end within this many bytes.
constexpr unsigned max_header_length = 512;

// Outcome of reading a member header.
enum header_result { HEADER_BAD, HEADER_SHORT, HEADER_OK };

// Reads a member header from p (avail bytes readable); on HEADER_OK *length is its length, which
// is also where the deflate stream starts.
header_result parse_header(const uint8_t *p, uint64_t avail, unsigned *length) {
  if (avail < 10)
    return avail >= 3 && (p[0] != 0x1F || p[1] != 0x8B || p[2] != 8) ? HEADER_BAD : HEADER_SHORT;
  if (p[0] != 0x1F || p[1] != 0x8B || p[2] != 8)
    return HEADER_BAD;
  const uint8_t flags = p[3];
  if (flags >= 32)
    return HEADER_BAD; // the top three bits are reserved
  // Extra flags: 0, or 2 / 4 for the slowest and the fastest compression levels.
  if (p[8] != 0 && p[8] != 2 && p[8] != 4)
    return HEADER_BAD;
  // Operating system: 0-13 are assigned, 255 is "unknown".
  if (p[9] > 13 && p[9] != 255)
    return HEADER_BAD;
  const uint64_t limit = avail < max_header_length ? avail : max_header_length;
  uint64_t i = 10;
  if ((flags & FEXTRA) != 0) {
    if (i + 2 > limit)
      return limit < avail ? HEADER_BAD : HEADER_SHORT;
    i += 2 + (uint64_t)read_le16(p, i);
  }
  for (const uint8_t field : {FNAME, FCOMMENT}) {
    if ((flags & field) == 0)
      continue;
    while (i < limit && p[i] != 0)
      i++;
    i++; // the terminating zero
  }
  if ((flags & FHCRC) != 0)
    i += 2;
  // The first deflate block's type (bits 1-2 of its first byte) is never 3.
  if (i >= limit)
    return limit < avail || i >= max_header_length ? HEADER_BAD : HEADER_SHORT;
  if (((p[i] >> 1) & 3) == 3)
    return HEADER_BAD;
  *length = (unsigned)i;
  return HEADER_OK;
}

// The inflater of the candidate and a scratch output the decoded bytes are thrown into.
struct gz_decoder {
  z_stream zs;
  uint8_t out[16384];
};

void *create_decoder() {
  auto *d = new (std::nothrow) gz_decoder();
  if (d == nullptr)
    return nullptr;
  if (inflateInit2(&d->zs, -15) != Z_OK) {
    delete d;
    return nullptr;
  }
  return d;
}

void destroy_decoder(void *state) {
  auto *d = static_cast<gz_decoder *>(state);
  inflateEnd(&d->zs);
  delete d;
}

const candidate_decoder_ops gz_ops = {create_decoder, destroy_decoder};

// state.cursor: the next file offset to feed the inflater or to read the next member header at;
// state.value[0]: the decoder ticket; state.phase: what the bytes at the cursor are.
enum gz_phase : uint32_t { GZ_DEFLATE = 0, GZ_NEXT_MEMBER = 1 };

// Gives the candidate up to the plain behaviour (it runs to the next header or the size limit).
int give_up(carve_record_t *record) {
  candidate_decoder_release(record->state.value[0]);
  record->state.value[0] = 0;
  record->data_check = nullptr;
  return DATA_CONTINUE;
}

int data_check_gz(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half; // file offset just past the newest block
  handler_state_t &s = record->state;
  while (s.cursor < end) {
    if (s.cursor + half < record->size)
      return give_up(record);
    const uint8_t *at = buffer + (half + s.cursor - record->size);
    const uint64_t avail = end - s.cursor;
    if (s.phase == GZ_NEXT_MEMBER) {
      unsigned length = 0;
      const header_result h = parse_header(at, avail, &length);
      if (h == HEADER_BAD) {
        candidate_decoder_release(s.value[0]);
        return DATA_STOP; // expected_size: the end of the last member
      }
      if (h == HEADER_SHORT)
        return DATA_CONTINUE; // the rest of the header is in the next block
      s.cursor += length;
      s.phase = GZ_DEFLATE;
      continue;
    }
    auto *d = static_cast<gz_decoder *>(candidate_decoder(&s.value[0], &gz_ops));
    if (d == nullptr)
      return give_up(record);
    d->zs.next_in = const_cast<Bytef *>(at);
    d->zs.avail_in = (uInt)avail;
    int z = Z_OK;
    while (z == Z_OK && d->zs.avail_in != 0) {
      d->zs.next_out = d->out;
      d->zs.avail_out = sizeof(d->out);
      z = inflate(&d->zs, Z_NO_FLUSH);
      if (z == Z_BUF_ERROR && d->zs.avail_out != 0)
        break; // all input used, more is needed
    }
    s.cursor += avail - d->zs.avail_in;
    if (z == Z_STREAM_END) {
      inflateReset(&d->zs);
      s.cursor += 8; // CRC-32 and length
      record->expected_size = s.cursor;
      s.phase = GZ_NEXT_MEMBER;
      continue;
    }
    if (z != Z_OK && z != Z_BUF_ERROR) {
      // A broken stream: a damaged first member keeps the plain behaviour; after complete
      // members, the file ends with the last of them.
      if (record->expected_size != 0) {
        candidate_decoder_release(s.value[0]);
        return DATA_STOP;
      }
      return give_up(record);
    }
  }
  return DATA_CONTINUE;
}

int header_check_gz(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  unsigned length = 0;
  if (parse_header(buffer, buffer_size, &length) != HEADER_OK)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_gz.extension;
  new_record->mtime = (int64_t)read_le32(buffer, 4);
  new_record->state.cursor = length;
  new_record->state.phase = GZ_DEFLATE;
  new_record->data_check = data_check_gz;
  return 1;
}

const uint8_t gz_signature[3] = {0x1F, 0x8B, 0x08};

void register_gz(format_stats_t *stats) { add_header_check(0, gz_signature, sizeof(gz_signature), header_check_gz, stats); }

} // namespace
