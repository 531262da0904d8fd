// Material Exchange Format (MXF).
//
// An MXF file is a run of KLV triplets: a 16-byte universal label key starting 06 0E 2B 34, a
// BER-coded length (one byte below 0x80, or 0x8n followed by n big-endian bytes) and the value.
// The file is cut into partitions, each opened by a partition pack (key 06 0E 2B 34 02 05 01 01
// 0D 01 02 01 01 kk ss 00, kk = 02 header, 03 body, 04 footer); the footer partition comes last,
// optionally followed by the random index pack (key ... 0D 01 02 01 01 11 01 00), which then
// closes the file. After the footer, the first bytes that are not a KLV key end the file.
#include <cstring>

#include "carve/formats/data_window.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

static void register_mxf(format_stats_t *stats);

const format_descriptor_t format_mxf = {
    .extension = "mxf", .description = "Material Exchange Format", .register_checks = register_mxf};

namespace {

const uint8_t partition_key[11] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02};
const uint8_t label_prefix[4] = {0x06, 0x0E, 0x2B, 0x34};

constexpr unsigned key_size = 16;
// A key and the longest length field the walk reads (0x88 and 8 bytes).
constexpr unsigned klv_header_max = key_size + 9;

constexpr uint8_t kind_header = 0x02;
constexpr uint8_t kind_footer = 0x04;
constexpr uint8_t kind_random_index = 0x11;

// state.phase values.
constexpr uint32_t before_footer = 0;
constexpr uint32_t after_footer = 1;
constexpr uint32_t plain = 2; // the walk broke before the footer: no end known

// Bytes of the BER length at p and its value; 0 when it is not a valid length.
unsigned ber_length(const uint8_t *p, uint64_t *value) {
  if (p[0] < 0x80) {
    *value = p[0];
    return 1;
  }
  const unsigned n = p[0] & 0x7F;
  if (n == 0 || n > 8)
    return 0;
  uint64_t v = 0;
  for (unsigned i = 1; i <= n; i++)
    v = v << 8 | p[i];
  *value = v;
  return n + 1;
}

bool partition_pack(const uint8_t *k) {
  return std::memcmp(k, partition_key, sizeof(partition_key)) == 0 && k[11] == 0x01 && k[12] == 0x01;
}

// KLV walk. state.cursor: the next key.
int data_check_mxf(const uint8_t *buffer, unsigned buffer_size, carve_record_t *r) {
  const data_window w{buffer, buffer_size / 2u, r->size};
  if (r->state.phase == plain || !w.holds(r->state.cursor))
    return DATA_CONTINUE;
  while (r->state.cursor + klv_header_max <= w.end()) {
    const uint8_t *k = w.at(r->state.cursor);
    uint64_t length = 0;
    const unsigned n = std::memcmp(k, label_prefix, 4) == 0 ? ber_length(k + key_size, &length) : 0;
    if (n == 0) {
      if (r->state.phase == before_footer) {
        r->state.phase = plain;
        return DATA_CONTINUE;
      }
      r->expected_size = r->state.cursor;
      return DATA_STOP;
    }
    r->state.cursor += key_size + n + length;
    if (partition_pack(k) && k[13] == kind_footer)
      r->state.phase = after_footer;
    if (partition_pack(k) && k[13] == kind_random_index && k[14] == 0x01) {
      r->expected_size = r->state.cursor;
      return DATA_STOP;
    }
  }
  return DATA_CONTINUE;
}

int header_check_mxf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 128)
    return 0;
  // A header partition pack: 01 01 02 <status 01-04> 00.
  if (buffer[11] != 0x01 || buffer[12] != 0x01 || buffer[13] != kind_header || buffer[14] < 1 || buffer[14] > 4 ||
      buffer[15] != 0)
    return 0;
  uint64_t length = 0;
  const unsigned n = ber_length(buffer + key_size, &length);
  // Versions, KAG size, five partition offsets and counts, two IDs, the operational pattern and
  // the essence container batch header: at least 88 bytes.
  if (n == 0 || length < 88 || length > 65536)
    return 0;
  const uint8_t *v = buffer + key_size + n;
  // Major version 1; this partition (the header) is at offset 0 and has no previous one.
  if (read_be16(v, 0) != 1 || read_be64(v, 8) != 0 || read_be64(v, 16) != 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "mxf";
  if (new_record->blocksize >= klv_header_max)
    new_record->data_check = data_check_mxf;
  return 1;
}

} // namespace

static void register_mxf(format_stats_t *stats) {
  add_header_check(0, partition_key, sizeof(partition_key), header_check_mxf, stats);
}
