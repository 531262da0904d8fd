// Compiled time-zone files (TZif). The header's six counts give the size of the version 1 data;
// a version 2 or later file repeats header and data with 64-bit times, then ends with a footer of
// one POSIX TZ string between two line feeds. All of it sits in the first kilobytes, so the exact
// length is found in the header check.
#include <algorithm>
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t tz_signature1[20] = {'T', 'Z', 'i', 'f', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t tz_signature2[20] = {'T', 'Z', 'i', 'f', '2', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Bounds no real zone comes near; they keep the size arithmetic small.
constexpr uint32_t TZ_MAX_TIMES = 65536;
constexpr uint32_t TZ_MAX_TYPES = 256;
constexpr uint32_t TZ_MAX_CHARS = 4096;
constexpr uint32_t TZ_MAX_LEAPS = 4096;
constexpr unsigned TZ_FOOTER_MAX = 256;

// The size of the data block that follows a 44-byte header at p, with times of time_size bytes;
// 0 when the counts are not those of a time-zone file.
uint64_t tz_data_size(const uint8_t *p, unsigned time_size) {
  const uint32_t isutcnt = read_be32(p, 20);
  const uint32_t isstdcnt = read_be32(p, 24);
  const uint32_t leapcnt = read_be32(p, 28);
  const uint32_t timecnt = read_be32(p, 32);
  const uint32_t typecnt = read_be32(p, 36);
  const uint32_t charcnt = read_be32(p, 40);
  if (typecnt == 0 || typecnt > TZ_MAX_TYPES || charcnt == 0 || charcnt > TZ_MAX_CHARS ||
      timecnt > TZ_MAX_TIMES || leapcnt > TZ_MAX_LEAPS)
    return 0;
  if ((isutcnt != 0 && isutcnt != typecnt) || (isstdcnt != 0 && isstdcnt != typecnt))
    return 0;
  return (uint64_t)timecnt * (time_size + 1) + typecnt * 6ULL + charcnt + leapcnt * (time_size + 4ULL) +
         isstdcnt + isutcnt;
}

int header_check_tz(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  const uint64_t v1 = tz_data_size(buffer, 4);
  if (v1 == 0)
    return 0;
  uint64_t size = 44 + v1;
  if (buffer[4] != 0) {
    // The second header must repeat the version; its data, then the footer.
    if (size + 44 > buffer_size || std::memcmp(buffer + size, buffer, 5) != 0)
      return 0;
    const uint64_t v2 = tz_data_size(buffer + size, 8);
    if (v2 == 0)
      return 0;
    size += 44 + v2;
    if (size + 2 > buffer_size || buffer[size] != '\n')
      return 0;
    const uint8_t *footer = buffer + size + 1;
    const unsigned avail = (unsigned)std::min<uint64_t>(TZ_FOOTER_MAX, buffer_size - size - 1);
    const void *end = std::memchr(footer, '\n', avail);
    if (end == nullptr)
      return 0;
    for (const uint8_t *c = footer; c < end; c++)
      if (*c < 0x20 || *c > 0x7E)
        return 0;
    size = (uint64_t)(static_cast<const uint8_t *>(end) - buffer) + 1;
  }
  reset_carve_record(new_record);
  new_record->extension = format_tz.extension;
  new_record->expected_size = size;
  new_record->data_check = data_check_size;
  return 1;
}

void register_tz(format_stats_t *stats) {
  add_header_check(0, tz_signature1, sizeof(tz_signature1), header_check_tz, stats);
  add_header_check(0, tz_signature2, sizeof(tz_signature2), header_check_tz, stats);
}

} // namespace

const format_descriptor_t format_tz = {
    .extension = "tz",
    .description = "Time zone information",
    .register_checks = register_tz};
