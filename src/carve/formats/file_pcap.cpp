// Packet captures in the classic little-endian capture-file layout (microsecond timestamps).
//
// A 24-byte file header (magic, version 2.4 or the old 1.x, time zone, timestamp accuracy, the
// snapshot length and the link type) is followed by records: a 16-byte record header (seconds,
// microseconds, captured length, original length) and the captured bytes. Nothing gives the
// number of records, so the candidate ends at the first record header that cannot be one.
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

void register_pcap(format_stats_t *stats);

} // namespace

const format_descriptor_t format_pcap = {
    .extension = "pcap", .description = "tcpdump packet capture", .register_checks = register_pcap};

namespace {

constexpr unsigned file_header_size = 24;
constexpr unsigned record_header_size = 16;
// Captures with a snapshot length of 0 or above this take it as the largest record they accept.
constexpr uint32_t largest_record = 262144;

uint32_t record_limit(uint32_t snaplen) { return snaplen == 0 || snaplen > largest_record ? largest_record : snaplen; }

// A record header: microseconds below one second, a packet that was not empty, at most the
// original length and the snapshot length captured, and a time not before the first record's.
bool plausible_record(const uint8_t *r, uint32_t limit, uint32_t first_seconds) {
  const uint32_t seconds = read_le32(r, 0);
  const uint32_t incl = read_le32(r, 8);
  const uint32_t orig = read_le32(r, 12);
  return read_le32(r, 4) < 1000000 && orig != 0 && incl <= orig && incl <= limit && seconds >= first_seconds &&
         seconds != 0;
}

// state.cursor: offset of the next record header; state.value[0]: the record size limit;
// state.value[1]: the first record's seconds.
int data_check_pcap(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  handler_state_t &s = record->state;
  while (s.cursor + record_header_size <= end) {
    const uint8_t *r = buffer + (half + s.cursor - record->size);
    if (!plausible_record(r, (uint32_t)s.value[0], (uint32_t)s.value[1])) {
      record->expected_size = s.cursor;
      return DATA_STOP;
    }
    s.cursor += record_header_size + read_le32(r, 8);
  }
  return DATA_CONTINUE;
}

int header_check_pcap(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < file_header_size + record_header_size)
    return 0;
  const uint16_t minor = read_le16(buffer, 6);
  const uint32_t sigfigs = read_le32(buffer, 12);
  const uint32_t snaplen = read_le32(buffer, 16);
  const uint32_t linktype = read_le32(buffer, 20);
  // Version 2.4 (or an older minor), accuracy and link type as writers set them: the upper half of
  // the link-type field holds only the frame-check-sequence flags.
  if (minor > 4 || sigfigs > 32 || (linktype & 0x0FFF0000U) != 0 || (linktype & 0xFFFF) > 300)
    return 0;
  const uint32_t limit = record_limit(snaplen);
  const uint8_t *first = buffer + file_header_size;
  const uint32_t seconds = read_le32(first, 0);
  // A capture of nothing: the header alone.
  const bool empty = read_le32(first, 0) == 0 && read_le32(first, 8) == 0 && read_le32(first, 12) == 0;
  if (!empty && !plausible_record(first, limit, 0))
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "pcap";
  if (empty) {
    new_record->expected_size = file_header_size;
    new_record->data_check = data_check_size;
    return 1;
  }
  new_record->mtime = seconds;
  if (blocksize >= record_header_size) {
    new_record->state.cursor = file_header_size;
    new_record->state.value[0] = limit;
    new_record->state.value[1] = seconds;
    new_record->data_check = data_check_pcap;
  }
  return 1;
}

const uint8_t sig_v1[6] = {0xD4, 0xC3, 0xB2, 0xA1, 0x01, 0x00};
const uint8_t sig_v2[6] = {0xD4, 0xC3, 0xB2, 0xA1, 0x02, 0x00};

void register_pcap(format_stats_t *stats) {
  add_header_check(0, sig_v1, 6, header_check_pcap, stats);
  add_header_check(0, sig_v2, 6, header_check_pcap, stats);
}

} // namespace
