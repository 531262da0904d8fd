// Windows NT event logs (".evt").
//
// The 48-byte header: its size (0x30), "LfLe", major and minor version (1, 1), the offsets of the
// oldest record and of the end-of-file record, the next and oldest record numbers, the maximum
// file size, flags, the retention period and the header size again. The log is a ring inside a
// file grown as records come: candidates run as whole blocks.
#include <cstdint>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_evt(format_stats_t *stats);
}

const format_descriptor_t format_evt = {
    .extension = "evt", .description = "Windows event log", .register_checks = register_evt};

namespace {

const uint8_t evt_magic[8] = {0x30, 0x00, 0x00, 0x00, 'L', 'f', 'L', 'e'};

constexpr uint32_t HEADER_SIZE = 0x30;
constexpr uint32_t MAX_FLAGS = 0x0F; // dirty, wrapped, full, archive

int header_check_evt(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < HEADER_SIZE)
    return 0;
  if (read_le32(buffer, 8) != 1 || read_le32(buffer, 12) != 1 || read_le32(buffer, 44) != HEADER_SIZE)
    return 0;
  if (read_le32(buffer, 36) > MAX_FLAGS)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_evt.extension;
  return 1;
}

void register_evt(format_stats_t *stats) { add_header_check(0, evt_magic, sizeof(evt_magic), header_check_evt, stats); }

} // namespace
