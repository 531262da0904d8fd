// Encrypted disk images of Mac OS X (version 2 of the encryption header, "encrcdsa" at the
// start; version 1 keeps its header at the end instead). The header's 32-bit big-endian version
// at 8 is 2 and the initialisation vector size at 12 is at most 64 bytes. The encrypted bands that
// follow have no length the header check can trust: the candidate runs to the next header.
#include <cstdint>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_sparseimage(format_stats_t *stats);
}

const format_descriptor_t format_sparseimage = {
    .extension = "sparseimage", .description = "Mac OS X encrypted sparse image", .register_checks = register_sparseimage};

namespace {

int header_check_sparseimage(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 64)
    return 0;
  if (read_be32(buffer, 8) != 2 || read_be32(buffer, 12) == 0 || read_be32(buffer, 12) > 64)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_sparseimage.extension;
  return 1;
}

const uint8_t signature[] = {'e', 'n', 'c', 'r', 'c', 'd', 's', 'a'};

void register_sparseimage(format_stats_t *stats) {
  add_header_check(0, signature, sizeof(signature), header_check_sparseimage, stats);
}

} // namespace
