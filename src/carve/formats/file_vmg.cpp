// Phone messages saved as .vmg: vMessage text in UTF-16 little-endian, "BEGIN:VMSG", "VERSION:1.1"
// and the message, closed by "END:VMSG". The data check looks for that closing line (which may
// straddle two blocks) and ends the file after it and its line end.
#include <algorithm>
#include <cstring>

#include "carve/formats/format_list.h"

namespace {

const uint8_t vmg_signature[40] = {'B', 0, 'E', 0, 'G', 0, 'I', 0, 'N', 0, ':', 0, 'V', 0, 'M', 0, 'S', 0, 'G', 0,
                                   '\n', 0, 'V', 0, 'E', 0, 'R', 0, 'S', 0, 'I', 0, 'O', 0, 'N', 0, ':', 0, '1', 0};
const uint8_t vmg_end[16] = {'E', 0, 'N', 0, 'D', 0, ':', 0, 'V', 0, 'M', 0, 'S', 0, 'G', 0};

// A message is short; one that runs on is not this format.
constexpr uint64_t VMG_MAX_SIZE = 16 * 1024 * 1024;

int data_check_vmg(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const unsigned half = buffer_size / 2;
  // The closing line may start in the previous block; the header block has nothing before it.
  unsigned i = record->size == 0 ? half : half - std::min<unsigned>(half, sizeof(vmg_end) + 4);
  for (; i + sizeof(vmg_end) <= buffer_size; i += 2) {
    if (buffer[i] != 'E' || std::memcmp(buffer + i, vmg_end, sizeof(vmg_end)) != 0)
      continue;
    unsigned end = i + sizeof(vmg_end);
    // The line end after it: "\r\n" or "\n" in UTF-16; it may be in the next block.
    if (end + 4 > buffer_size)
      return DATA_CONTINUE;
    if (buffer[end] == '\r' && buffer[end + 1] == 0)
      end += 2;
    if (buffer[end] == '\n' && buffer[end + 1] == 0)
      end += 2;
    record->expected_size = record->size + end - half;
    return DATA_STOP;
  }
  if (record->size + half >= VMG_MAX_SIZE)
    return DATA_ERROR;
  return DATA_CONTINUE;
}

int header_check_vmg(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  // "VERSION:1" continues with ".1" and the line end.
  if (std::memcmp(buffer + sizeof(vmg_signature), ".\0" "1\0", 4) != 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_vmg.extension;
  new_record->data_check = data_check_vmg;
  return 1;
}

void register_vmg(format_stats_t *stats) {
  add_header_check(0, vmg_signature, sizeof(vmg_signature), header_check_vmg, stats);
}

} // namespace

const format_descriptor_t format_vmg = {
    .extension = "vmg",
    .description = "Nokia message (vmg)",
    .register_checks = register_vmg};
