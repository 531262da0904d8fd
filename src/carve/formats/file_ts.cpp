// MPEG transport streams: 188-byte packets that each begin with the sync byte 0x47 ("G"), or the
// 192-byte packets of recorders that put a 4-byte time code before each packet (the sync byte
// then sits at 4). The header check wants several valid packets in a row; the packet walk shared
// with the m2ts member ends the stream after the last valid packet.
#include "carve/formats/file_m2ts.h"
#include "carve/formats/format_list.h"

namespace {

const uint8_t ts_sync[1] = {0x47};

constexpr unsigned TS_PACKET = 188;
constexpr unsigned TS_TIMED_PACKET = 192;
// Packets the header check wants valid in a row: random data passes with odds far below 2^-64.
constexpr unsigned TS_PACKETS_CHECKED = 8;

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
  if (packet == 0 || !transport_packets_at(buffer, buffer_size, packet, sync, TS_PACKETS_CHECKED))
    return 0;
  // The transport error indicator is clear in a stream as written.
  if ((buffer[sync + 1] & 0x80) != 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_ts.extension;
  new_record->state.value[0] = packet;
  new_record->state.value[1] = sync;
  new_record->data_check = data_check_transport_packets;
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
