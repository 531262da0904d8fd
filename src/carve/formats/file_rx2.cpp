// ReCycle REX2 loops (.rx2).
//
// An IFF container: "CAT ", a big-endian 32-bit size of what follows, and the content type "REX2",
// then the loop's chunks. The file's length is the size + 8.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t rx2_signature[4] = {'C', 'A', 'T', ' '};

int header_check_rx2(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 20)
    return 0;
  const uint32_t size = read_be32(buffer, 4);
  // The content type, and room for at least one chunk header after it.
  if (std::memcmp(buffer + 8, "REX2", 4) != 0 || size < 12)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "rx2";
  new_record->expected_size = (uint64_t)size + 8;
  new_record->data_check = data_check_size;
  return 1;
}

void register_rx2(format_stats_t *stats) {
  add_header_check(0, rx2_signature, sizeof(rx2_signature), header_check_rx2, stats);
}

} // namespace

const format_descriptor_t format_rx2 = {.extension = "rx2", .description = "Propellerheads REX2 loop",
                                        .register_checks = register_rx2};
