// Ogg bitstreams: Vorbis, Opus, FLAC, Theora and the rest.
//
// An Ogg file is a run of pages. A page header is "OggS", version 0, a flags byte (0x01 continued
// packet, 0x02 first page of a logical stream, 0x04 last page of a logical stream), the 64-bit
// granule position, the stream serial number, the page sequence number, a CRC-32, and the segment
// count followed by that many segment lengths; the page is 27 bytes + segment count + the sum of
// the segment lengths. A file multiplexes one or more logical streams, each opened by a page with
// the first-page flag and closed by one with the last-page flag: the file ends after the page that
// closes the last open stream.
//
// While the walk runs, expected_size is the offset of the next page, so the header search can tell
// a page of the file being carved from the start of another file. Each page is checked against its
// CRC, so a damaged or cut page ends the file after the last whole one.
#include <cstring>

#include "carve/formats/data_window.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

static void register_ogg(format_stats_t *stats);

const format_descriptor_t format_ogg = {
    .extension = "ogg", .description = "OGG audio", .register_checks = register_ogg};

namespace {

const uint8_t ogg_magic[5] = {'O', 'g', 'g', 'S', 0};

constexpr unsigned page_header_size = 27;
// Header and segment table of the largest page: the walk reads them at a block boundary.
constexpr unsigned page_header_max = page_header_size + 255;

constexpr uint8_t flag_continued = 0x01;
constexpr uint8_t flag_first = 0x02;
constexpr uint8_t flag_last = 0x04;

struct crc_table {
  uint32_t t[256];
  constexpr crc_table() : t() {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i << 24;
      for (int k = 0; k < 8; k++)
        c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      t[i] = c;
    }
  }
};
constexpr crc_table crc32;

// The page CRC: polynomial 0x04C11DB7, no reflection, zero start, the CRC field taken as zeros.
uint32_t page_crc(const uint8_t *p, unsigned length) {
  uint32_t c = 0;
  for (unsigned i = 0; i < length; i++) {
    const uint8_t b = (i >= 22 && i < 26) ? 0 : p[i];
    c = (c << 8) ^ crc32.t[(c >> 24) ^ b];
  }
  return c;
}

// Length of the page whose header and segment table are at p.
unsigned page_length(const uint8_t *p) {
  unsigned n = page_header_size + p[26];
  for (unsigned i = 0; i < p[26]; i++)
    n += p[page_header_size + i];
  return n;
}

uint32_t crc_add(uint32_t c, uint8_t b) { return (c << 8) ^ crc32.t[(c >> 24) ^ b]; }

// Page walk, each page checked against its CRC. expected_size: the end of the last whole page, the
// next page's start. Inside a page: state.phase 1, state.mark its end, state.cursor the next byte
// the CRC takes in, state.flags the CRC so far, state.value[1] the stored CRC (low 32 bits) and the
// page flags (above). state.value[0]: logical streams opened and not closed. A page that is missing
// or damaged ends the file after the last whole page: what comes before it is a playable stream.
int data_check_ogg(const uint8_t *buffer, unsigned buffer_size, carve_record_t *r) {
  const data_window w{buffer, buffer_size / 2u, r->size};
  for (;;) {
    if (r->state.phase == 0) {
      const uint64_t at = r->expected_size;
      if (!w.holds(at) || at + page_header_size > w.end())
        return DATA_CONTINUE;
      const uint8_t *p = w.at(at);
      if (std::memcmp(p, ogg_magic, sizeof(ogg_magic)) != 0 || (p[5] & ~7u) != 0)
        return DATA_STOP;
      const unsigned header = page_header_size + p[26];
      if (at + header > w.end())
        return DATA_CONTINUE;
      r->state.flags = page_crc(p, header);
      r->state.value[1] = read_le32(p, 22) | (uint64_t)p[5] << 32;
      r->state.cursor = at + header;
      r->state.mark = at + page_length(p);
      r->state.phase = 1;
    }
    if (!w.holds(r->state.cursor))
      return DATA_CONTINUE;
    const uint64_t stop = r->state.mark < w.end() ? r->state.mark : w.end();
    uint32_t c = r->state.flags;
    for (uint64_t i = r->state.cursor; i < stop; i++)
      c = crc_add(c, *w.at(i));
    r->state.flags = c;
    r->state.cursor = stop;
    if (stop < r->state.mark)
      return DATA_CONTINUE;
    if (c != (uint32_t)r->state.value[1])
      return DATA_STOP;
    const uint8_t flags = (uint8_t)(r->state.value[1] >> 32);
    r->state.phase = 0;
    r->expected_size = r->state.mark;
    if (flags & flag_first)
      r->state.value[0]++;
    if (flags & flag_last) {
      if (r->state.value[0] <= 1)
        return DATA_STOP;
      r->state.value[0]--;
    }
  }
}

bool theora_at(const uint8_t *p) { return p[0] == 0x80 && std::memcmp(p + 1, "theora", 6) == 0; }

int header_check_ogg(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  if (buffer_size < page_header_max)
    return 0;
  const uint8_t flags = buffer[5];
  if ((flags & ~7u) != 0)
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  if ((flags & flag_first) == 0 && current != nullptr && current->stats != nullptr &&
      current->stats->format == &format_ogg && (blocksize < page_header_max || current->expected_size == current->size))
    return 0;
  // A first page opens no continued packet.
  if ((flags & flag_first) != 0 && (flags & flag_continued) != 0)
    return 0;
  // The whole page (at most 65307 bytes) lies in the buffer: its CRC must match.
  const unsigned length = page_length(buffer);
  if (length > buffer_size || page_crc(buffer, length) != read_le32(buffer, 22))
    return 0;
  reset_carve_record(new_record);
  if (theora_at(buffer + 28))
    new_record->extension = "ogm";
  else if (theora_at(buffer + 120))
    new_record->extension = "ogv";
  else
    new_record->extension = "ogg";
  if (blocksize > page_header_max)
    new_record->data_check = data_check_ogg;
  return 1;
}

} // namespace

static void register_ogg(format_stats_t *stats) {
  add_header_check(0, ogg_magic, sizeof(ogg_magic), header_check_ogg, stats);
}
