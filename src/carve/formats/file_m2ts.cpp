// MPEG-2 transport streams as written by Blu-ray and AVCHD devices.
//
// Such a stream is a run of 192-byte packets: a 4-byte arrival time stamp, then a 188-byte
// transport packet whose first byte is the sync byte 47. A camera or player also writes plain
// 188-byte packets. The signature is the registration descriptor of the program map ("HDMV",
// "HDPR", "SDVS") or the "TSHV" tag of the first packets; the file ends where the packets stop.
//
// The program map is repeated all along the stream, and a block of the stream that starts with
// it would look like a new file: while such a stream is being carved, it belongs to it.
#include "carve/formats/file_m2ts.h"

#include "carve/formats/data_window.h"
#include "carve/formats/format_list.h"

static void register_m2ts(format_stats_t *stats);

const format_descriptor_t format_m2ts = {
    .extension = "m2ts", .description = "Blu-ray MPEG-2 transport stream", .register_checks = register_m2ts};

namespace {

constexpr uint8_t sync_byte = 0x47;
// Packets the header check requires in a row.
constexpr unsigned packets_checked = 16;

// The transport packet header at p: sync byte, and an adaptation field control other than the
// reserved 00.
bool packet_valid(const uint8_t *p) { return p[0] == sync_byte && (p[3] & 0x30) != 0; }

} // namespace

int data_check_transport_packets(const uint8_t *buffer, unsigned buffer_size, carve_record_t *r) {
  const data_window w{buffer, buffer_size / 2u, r->size};
  if (!w.holds(r->expected_size))
    return DATA_CONTINUE;
  const uint64_t step = r->state.value[0];
  const uint64_t sync = r->state.value[1];
  while (r->expected_size + sync + 4 <= w.end()) {
    if (!packet_valid(w.at(r->expected_size + sync)))
      return DATA_STOP;
    r->expected_size += step;
  }
  return DATA_CONTINUE;
}

bool transport_packets_at(const uint8_t *buffer, unsigned buffer_size, unsigned step, unsigned sync,
                          unsigned count) {
  for (unsigned k = 0; k < count; k++) {
    const uint64_t at = (uint64_t)k * step + sync;
    if (at + 4 > buffer_size || !packet_valid(buffer + at))
      return false;
  }
  return true;
}

namespace {

int header_check_m2ts(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  if (current != nullptr && current->stats != nullptr && current->stats->format == &format_m2ts)
    return 0;
  unsigned step;
  unsigned sync;
  if (transport_packets_at(buffer, buffer_size, 192, 4, packets_checked)) {
    step = 192;
    sync = 4;
  } else if (transport_packets_at(buffer, buffer_size, 188, 0, packets_checked)) {
    step = 188;
    sync = 0;
  } else {
    return 0;
  }
  reset_carve_record(new_record);
  new_record->extension = "m2ts";
  if (new_record->blocksize >= sync + 4) {
    new_record->state.value[0] = step;
    new_record->state.value[1] = sync;
    new_record->data_check = data_check_transport_packets;
  }
  return 1;
}

} // namespace

static void register_m2ts(format_stats_t *stats) {
  add_header_check(215, "HDMV", 4, header_check_m2ts, stats);
  add_header_check(215, "HDPR", 4, header_check_m2ts, stats);
  add_header_check(215, "SDVS", 4, header_check_m2ts, stats);
  add_header_check(395, "TSHV", 4, header_check_m2ts, stats);
}
