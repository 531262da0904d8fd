// MPEG transport streams: 188-byte packets that each begin with the sync byte 0x47 ("G"), or the
// 192-byte packets of recorders that put a 4-byte time code before each packet (the sync byte
// then sits at 4). The header check wants the sync byte in several packets in a row; the data
// check walks the packets and ends the stream after the last one whose sync byte is in place.
#include "carve/formats/format_list.h"

namespace {

const uint8_t ts_sync[1] = {0x47};

constexpr unsigned TS_PACKET = 188;
constexpr unsigned TS_TIMED_PACKET = 192;
// Packets whose sync byte the header check wants to see: random data passes with odds of 2^-64.
constexpr unsigned TS_PACKETS_CHECKED = 8;

// state.value[0]: packet size; state.value[1]: offset of the sync byte in a packet.
int data_check_ts(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const unsigned half = buffer_size / 2;
  const uint64_t packet = record->state.value[0];
  const uint64_t end = record->size + half;
  uint64_t pos = record->state.cursor;
  // The walk stops before a sync byte beyond the newest block, so it never lags behind it.
  while (pos + record->state.value[1] < end) {
    const uint64_t sync = pos + record->state.value[1];
    if (buffer[half + sync - record->size] != 0x47) {
      record->expected_size = pos;
      return pos == 0 ? DATA_ERROR : DATA_STOP;
    }
    pos += packet;
  }
  record->state.cursor = pos;
  return DATA_CONTINUE;
}

int header_check_ts(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  // A block inside a stream being carved may start with a sync byte: that is the same stream.
  if (current != nullptr && current->stats != nullptr && current->stats->format == &format_ts)
    return 0;
  unsigned packet = 0;
  unsigned sync = 0;
  if (buffer[0] == 0x47)
    packet = TS_PACKET;
  else if (buffer[4] == 0x47) {
    packet = TS_TIMED_PACKET;
    sync = 4;
  }
  if (packet == 0 || sync + packet * TS_PACKETS_CHECKED > buffer_size)
    return 0;
  for (unsigned i = 1; i < TS_PACKETS_CHECKED; i++)
    if (buffer[sync + i * packet] != 0x47)
      return 0;
  // The transport error indicator is clear in a stream as written.
  if ((buffer[sync + 1] & 0x80) != 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_ts.extension;
  new_record->state.value[0] = packet;
  new_record->state.value[1] = sync;
  new_record->data_check = data_check_ts;
  return 1;
}

void register_ts(format_stats_t *stats) {
  add_header_check(0, ts_sync, sizeof(ts_sync), header_check_ts, stats);
  add_header_check(4, ts_sync, sizeof(ts_sync), header_check_ts, stats);
}

} // namespace

const format_descriptor_t format_ts = {
    .extension = "ts",
    .description = "MPEG transport stream (TS)",
    .enabled_by_default = 0,
    .register_checks = register_ts};
