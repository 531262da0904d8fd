// Standard MIDI files.
//
// A MIDI file is a chain of chunks, each a four-letter type and a 32-bit big-endian length: the
// header chunk "MThd" (length 6: format 0, 1 or 2, the number of track chunks, the time division)
// and then the "MTrk" track chunks the header counts, possibly with chunks of other types among
// them that readers skip. The file ends after its last track chunk.
#include "carve/formats/data_window.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

static void register_mid(format_stats_t *stats);

const format_descriptor_t format_mid = {.extension = "mid",
                                        .description = "MIDI Musical Instrument Digital Interface",
                                        .max_size = 52428800ULL,
                                        .register_checks = register_mid};

namespace {

const uint8_t mid_magic[8] = {'M', 'T', 'h', 'd', 0, 0, 0, 6};

constexpr unsigned header_chunk_size = 14;
constexpr unsigned chunk_header_size = 8;

bool letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Chunk walk. expected_size: the next chunk; state.value[0]: track chunks still to come.
int data_check_mid(const uint8_t *buffer, unsigned buffer_size, carve_record_t *r) {
  const data_window w{buffer, buffer_size / 2u, r->size};
  if (!w.holds(r->expected_size))
    return DATA_CONTINUE;
  while (r->expected_size + chunk_header_size <= w.end()) {
    const uint8_t *c = w.at(r->expected_size);
    if (!letter(c[0]) || !letter(c[1]) || !letter(c[2]) || !letter(c[3]))
      return DATA_ERROR;
    r->expected_size += chunk_header_size + (uint64_t)read_be32(c, 4);
    if (c[0] == 'M' && c[1] == 'T' && c[2] == 'r' && c[3] == 'k' && --r->state.value[0] == 0)
      return DATA_STOP;
  }
  return DATA_CONTINUE;
}

int header_check_mid(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < header_chunk_size + chunk_header_size)
    return 0;
  const unsigned format = read_be16(buffer, 8);
  const unsigned tracks = read_be16(buffer, 10);
  const unsigned division = read_be16(buffer, 12);
  if (format > 2 || tracks == 0 || (format == 0 && tracks != 1) || division == 0)
    return 0;
  // A track chunk (or another four-letter chunk) follows the header.
  const uint8_t *c = buffer + header_chunk_size;
  if (!letter(c[0]) || !letter(c[1]) || !letter(c[2]) || !letter(c[3]))
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "mid";
  if (blocksize >= chunk_header_size) {
    new_record->expected_size = header_chunk_size;
    new_record->state.value[0] = tracks;
    new_record->data_check = data_check_mid;
  }
  return 1;
}

} // namespace

static void register_mid(format_stats_t *stats) {
  add_header_check(0, mid_magic, sizeof(mid_magic), header_check_mid, stats);
}
