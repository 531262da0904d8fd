// FastTracker 2 extended modules (.xm). After the "Extended Module: " header come the patterns
// (each a header of its own length, then its packed data) and the instruments (each a header of
// its own length with its sample count, the sample headers, then the samples' data). The data
// check walks all of them, so the module ends after the last sample's data. Only version 1.04
// orders them this way; earlier versions are carved to the next header.
#include "carve/formats/data_window.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t xm_signature[17] = {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ', 'M', 'o', 'd', 'u', 'l', 'e', ':', ' '};

constexpr unsigned XM_PATTERN_HEADER = 9;
constexpr unsigned XM_INSTRUMENT_HEADER = 33; // through the sample header size
constexpr unsigned XM_SAMPLE_HEADER = 40;
constexpr uint32_t XM_HEADER_MAX = 4096;

enum xm_phase : uint32_t { XM_PATTERNS = 0, XM_INSTRUMENTS = 1, XM_SAMPLES = 2 };

// state.cursor: file offset of the next header. Patterns: value[0] patterns left, value[1]
// instruments. Instruments: value[0] instruments left. Samples: value[1] sample headers left,
// mark: bytes of sample data after them.
int data_check_xm(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  handler_state_t &st = record->state;
  const unsigned half = buffer_size / 2;
  const uint64_t end = record->size + half;
  for (;;) {
    if (st.phase == XM_PATTERNS && st.value[0] == 0) {
      st.phase = XM_INSTRUMENTS;
      st.value[0] = st.value[1];
    }
    if (st.phase == XM_INSTRUMENTS && st.value[0] == 0) {
      record->expected_size = st.cursor;
      return DATA_STOP;
    }
    const unsigned need = st.phase == XM_PATTERNS ? XM_PATTERN_HEADER
                          : st.phase == XM_INSTRUMENTS ? XM_INSTRUMENT_HEADER
                                                       : 4;
    if (st.cursor + need > end)
      return DATA_CONTINUE;
    const uint8_t *p = in_window(buffer, buffer_size, record, st.cursor, need);
    if (p == nullptr)
      return DATA_ERROR; // the walk never lags a whole block behind
    if (st.phase == XM_PATTERNS) {
      const uint32_t length = read_le32(p, 0);
      const uint16_t rows = read_le16(p, 5);
      if (length < XM_PATTERN_HEADER || length > XM_HEADER_MAX || p[4] != 0 || rows == 0 || rows > 256)
        return DATA_ERROR;
      st.cursor += length + read_le16(p, 7);
      st.value[0]--;
    } else if (st.phase == XM_INSTRUMENTS) {
      const uint32_t length = read_le32(p, 0);
      const uint16_t samples = read_le16(p, 27);
      if (length < 29 || length > XM_HEADER_MAX || samples > 16)
        return DATA_ERROR;
      st.cursor += length;
      st.value[0]--;
      if (samples > 0) {
        if (read_le32(p, 29) != XM_SAMPLE_HEADER)
          return DATA_ERROR;
        st.phase = XM_SAMPLES;
        st.value[1] = samples;
        st.mark = 0;
      }
    } else {
      st.mark += read_le32(p, 0);
      st.cursor += XM_SAMPLE_HEADER;
      if (--st.value[1] == 0) {
        st.cursor += st.mark;
        st.phase = XM_INSTRUMENTS;
      }
    }
  }
}

int header_check_xm(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  const uint16_t version = read_le16(buffer, 58);
  const uint32_t header_size = read_le32(buffer, 60);
  const uint16_t song_length = read_le16(buffer, 64);
  const uint16_t channels = read_le16(buffer, 68);
  const uint16_t patterns = read_le16(buffer, 70);
  const uint16_t instruments = read_le16(buffer, 72);
  if (buffer[37] != 0x1A || version < 0x0102 || version > 0x0104)
    return 0;
  if (header_size < 20 || header_size > XM_HEADER_MAX || song_length == 0 || song_length > 256 ||
      channels == 0 || channels > 64 || patterns > 256 || instruments > 128)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_xm.extension;
  if (version == 0x0104 && new_record->blocksize >= 64) {
    new_record->state.cursor = 60 + (uint64_t)header_size;
    new_record->state.value[0] = patterns;
    new_record->state.value[1] = instruments;
    new_record->data_check = data_check_xm;
  }
  return 1;
}

void register_xm(format_stats_t *stats) {
  add_header_check(0, xm_signature, sizeof(xm_signature), header_check_xm, stats);
}

} // namespace

const format_descriptor_t format_xm = {
    .extension = "xm",
    .description = "FastTracker 2 extended module",
    .register_checks = register_xm};
