// XPCOM type libraries (.xpt): the 16-byte magic "XPCOM\nTypeLib\r\n\x1A", a major and minor
// version, the interface count and, big-endian at 20, the file length.
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t xpt_signature[16] = {'X', 'P', 'C', 'O', 'M', '\n', 'T', 'y', 'p', 'e', 'L', 'i', 'b', '\r', '\n', 0x1A};

// The header with its annotations and the interface directory offset.
constexpr uint32_t XPT_HEADER_MIN = 32;

int header_check_xpt(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  const uint8_t major = buffer[16];
  const uint32_t length = read_be32(buffer, 20);
  if (major == 0 || major > 3 || length < XPT_HEADER_MIN)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_xpt.extension;
  new_record->expected_size = length;
  new_record->data_check = data_check_size;
  return 1;
}

void register_xpt(format_stats_t *stats) {
  add_header_check(0, xpt_signature, sizeof(xpt_signature), header_check_xpt, stats);
}

} // namespace

const format_descriptor_t format_xpt = {
    .extension = "xpt",
    .description = "XPCOM type library",
    .register_checks = register_xpt};
