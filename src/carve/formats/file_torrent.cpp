// BitTorrent metainfo files: one bencoded dictionary that starts with its "announce" key. The
// data check follows the bencoding byte by byte (strings are skipped by their length) and ends the
// file right after the "e" that closes the outer dictionary.
#include <algorithm>
#include <cstring>

#include "carve/formats/format_list.h"

namespace {

const uint8_t torrent_signature[11] = {'d', '8', ':', 'a', 'n', 'n', 'o', 'u', 'n', 'c', 'e'};

// Nesting deeper than this is not a metainfo file.
constexpr uint64_t TORRENT_MAX_DEPTH = 64;
// Digits of a string length or an integer.
constexpr uint64_t TORRENT_MAX_DIGITS = 20;

enum torrent_phase : uint32_t {
  TORRENT_VALUE = 0,  // a value or the "e" of a container is next
  TORRENT_LENGTH = 1, // inside the decimal length of a string
  TORRENT_STRING = 2, // inside a string's bytes; state.value[1] of them remain
  TORRENT_INTEGER = 3 // inside an "i...e" integer
};

// Walks the bytes [from, to) of the file present at p (p[0] is file offset base). The state keeps
// the depth (value[0]), the remaining string bytes or digits seen (value[1]) and the phase.
// Returns DATA_STOP with expected_size set, DATA_ERROR, or DATA_CONTINUE.
int torrent_walk(const uint8_t *p, uint64_t base, uint64_t to, carve_record_t *r) {
  handler_state_t &st = r->state;
  uint64_t pos = st.cursor;
  while (pos < to) {
    const uint8_t c = p[pos - base];
    switch (st.phase) {
    case TORRENT_STRING: {
      const uint64_t skip = std::min<uint64_t>(st.value[1], to - pos);
      pos += skip;
      st.value[1] -= skip;
      if (st.value[1] == 0)
        st.phase = TORRENT_VALUE;
      continue;
    }
    case TORRENT_LENGTH:
      if (c >= '0' && c <= '9') {
        if (++st.mark > TORRENT_MAX_DIGITS)
          return DATA_ERROR;
        st.value[1] = st.value[1] * 10 + (c - '0');
      } else if (c == ':') {
        st.phase = st.value[1] == 0 ? TORRENT_VALUE : TORRENT_STRING;
      } else {
        return DATA_ERROR;
      }
      break;
    case TORRENT_INTEGER:
      if (c == 'e') {
        if (st.mark == 0)
          return DATA_ERROR;
        st.phase = TORRENT_VALUE;
      } else if ((c >= '0' && c <= '9') || (c == '-' && st.mark == 0)) {
        if (++st.mark > TORRENT_MAX_DIGITS)
          return DATA_ERROR;
      } else {
        return DATA_ERROR;
      }
      break;
    default:
      if (c == 'd' || c == 'l') {
        if (++st.value[0] > TORRENT_MAX_DEPTH)
          return DATA_ERROR;
      } else if (c == 'e') {
        if (st.value[0] == 0)
          return DATA_ERROR;
        if (--st.value[0] == 0) {
          r->expected_size = pos + 1;
          return DATA_STOP;
        }
      } else if (c == 'i') {
        st.phase = TORRENT_INTEGER;
        st.mark = 0;
      } else if (c >= '0' && c <= '9') {
        st.phase = TORRENT_LENGTH;
        st.value[1] = (uint64_t)(c - '0');
        st.mark = 1;
      } else {
        return DATA_ERROR;
      }
      break;
    }
    pos++;
  }
  st.cursor = pos;
  return DATA_CONTINUE;
}

int data_check_torrent(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const unsigned half = buffer_size / 2;
  // The newest block holds file offsets [size, size + half); the cursor never lags behind it.
  if (record->state.cursor < record->size)
    return DATA_ERROR;
  return torrent_walk(buffer + half, record->size, record->size + half, record);
}

int header_check_torrent(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                         const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  // The announce key's value is a URL string: its length, a colon and a scheme.
  const uint8_t *v = buffer + sizeof(torrent_signature);
  unsigned i = 0;
  while (i < 5 && v[i] >= '0' && v[i] <= '9')
    i++;
  if (i == 0 || v[i] != ':' || !((v[i + 1] >= 'a' && v[i + 1] <= 'z') || (v[i + 1] >= 'A' && v[i + 1] <= 'Z')))
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_torrent.extension;
  new_record->data_check = data_check_torrent;
  return 1;
}

void register_torrent(format_stats_t *stats) {
  add_header_check(0, torrent_signature, sizeof(torrent_signature), header_check_torrent, stats);
}

} // namespace

const format_descriptor_t format_torrent = {
    .extension = "torrent",
    .description = "BitTorrent metainfo",
    .register_checks = register_torrent};
