// Impulse Tracker modules.
//
// The 192-byte module header: "IMPM", the song name, the order, instrument, sample and pattern
// counts (16-bit little-endian at 32, 34, 36, 38), the tracker versions, flags, the special word
// (bit 0: a song message is present), global and mix volume, speed, tempo, separation, the message
// length and offset (at 54 and 56), 64 channel pannings (0-64, 100 for surround, +128 when the
// channel is off) and 64 channel volumes (0-64). The order list and the 32-bit offsets of the
// instrument headers (554 bytes, "IMPI"), sample headers (80 bytes, "IMPS") and patterns follow.
// A sample header gives the sample's length in samples, its flags (bit 0 data present, bit 1
// 16-bit, bit 2 stereo, bit 3 compressed) and the offset of its data; a pattern starts with the
// 16-bit length of its packed data and 6 more bytes.
//
// The module ends at the furthest end of these parts. Trackers write the sample data last, so a
// pattern whose header lies beyond the header buffer cannot reach past the sample data that starts
// after it; when a part's end cannot be known (compressed samples, a pattern after the sample data
// the buffer shows), the candidate runs to the next file.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

static void register_it(format_stats_t *stats);

const format_descriptor_t format_it = {
    .extension = "it", .description = "Impulse Tracker module", .register_checks = register_it};

namespace {

constexpr unsigned module_header_size = 0xC0;
constexpr unsigned instrument_size = 554;
constexpr unsigned sample_header_size = 80;
constexpr unsigned pattern_header_size = 8;

bool pan_valid(uint8_t p) {
  const uint8_t v = p & 0x7F;
  return v <= 64 || v == 100;
}

// The module's length when the buffer settles it, 0 otherwise.
uint64_t module_length(const uint8_t *buffer, unsigned buffer_size, unsigned orders, unsigned instruments,
                       unsigned samples, unsigned patterns) {
  const uint64_t tables = module_header_size + orders;
  uint64_t end = tables + 4ULL * (instruments + samples + patterns);
  if (read_le16(buffer, 0x2E) & 1) {
    const uint64_t message_end = (uint64_t)read_le32(buffer, 0x38) + read_le16(buffer, 0x36);
    if (message_end > end)
      end = message_end;
  }
  for (unsigned i = 0; i < instruments; i++) {
    const uint64_t at = read_le32(buffer, tables + 4ULL * i);
    if (at + 4 <= buffer_size && std::memcmp(buffer + at, "IMPI", 4) != 0)
      return 0;
    if (at + instrument_size > end)
      end = at + instrument_size;
  }
  // The sample data that ends last, and where it starts.
  uint64_t data_start = 0;
  uint64_t data_end = 0;
  for (unsigned i = 0; i < samples; i++) {
    const uint64_t at = read_le32(buffer, tables + 4ULL * (instruments + i));
    if (at + sample_header_size > buffer_size || std::memcmp(buffer + at, "IMPS", 4) != 0)
      return 0;
    if (at + sample_header_size > end)
      end = at + sample_header_size;
    const uint8_t *s = buffer + at;
    const uint8_t flags = s[0x12];
    const uint64_t length = read_le32(s, 0x30);
    if ((flags & 1) == 0 || length == 0)
      continue;
    if (flags & 8)
      return 0;
    const uint64_t bytes = length * ((flags & 2) ? 2 : 1) * ((flags & 4) ? 2 : 1);
    const uint64_t start = read_le32(s, 0x48);
    if (start + bytes > data_end) {
      data_start = start;
      data_end = start + bytes;
    }
  }
  for (unsigned i = 0; i < patterns; i++) {
    const uint64_t at = read_le32(buffer, tables + 4ULL * (instruments + samples + i));
    if (at == 0) // an empty pattern has no data
      continue;
    if (at + pattern_header_size <= buffer_size) {
      const uint64_t pattern_end = at + pattern_header_size + read_le16(buffer, at);
      if (pattern_end > end)
        end = pattern_end;
    } else if (at >= data_start) {
      return 0;
    }
  }
  return end > data_end ? end : data_end;
}

int header_check_it(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 65536)
    return 0;
  const unsigned orders = read_le16(buffer, 0x20);
  const unsigned instruments = read_le16(buffer, 0x22);
  const unsigned samples = read_le16(buffer, 0x24);
  const unsigned patterns = read_le16(buffer, 0x26);
  if (orders > 256 || instruments > 255 || samples > 4000 || patterns > 4000)
    return 0;
  // Global volume, mix volume, pan separation: 0-128; speed not 0.
  if (buffer[0x30] > 128 || buffer[0x31] > 128 || buffer[0x34] > 128 || buffer[0x32] == 0)
    return 0;
  for (unsigned c = 0; c < 64; c++)
    if (!pan_valid(buffer[0x40 + c]) || buffer[0x80 + c] > 64)
      return 0;
  const uint64_t length = module_length(buffer, buffer_size, orders, instruments, samples, patterns);
  reset_carve_record(new_record);
  new_record->extension = "it";
  if (length != 0) {
    new_record->expected_size = length;
    new_record->data_check = data_check_size;
  }
  return 1;
}

} // namespace

static void register_it(format_stats_t *stats) { add_header_check(0, "IMPM", 4, header_check_it, stats); }
