// eCryptfs encrypted files (the lower files of an eCryptfs mount).
//
// The header: the plain file's size (64-bit big-endian, so its first bytes are zero for any real
// size), then an 8-byte marker: a random 32-bit value and that value exclusive-or 0x3C81B7F5. The
// encrypted extents that follow have no count in the header: candidates run as whole blocks.
// The signature (two zero bytes) starts very many blocks, so the marker is tested first.
#include <cstdint>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_eCryptfs(format_stats_t *stats);
}

const format_descriptor_t format_eCryptfs = {
    .extension = "eCryptfs", .description = "eCryptfs encrypted file", .register_checks = register_eCryptfs};

namespace {

const uint8_t ecryptfs_magic[2] = {0x00, 0x00};

constexpr uint32_t MARKER = 0x3C81B7F5;

int header_check_eCryptfs(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                          const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 16 || (read_be32(buffer, 8) ^ read_be32(buffer, 12)) != MARKER)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_eCryptfs.extension;
  return 1;
}

void register_eCryptfs(format_stats_t *stats) {
  add_header_check(0, ecryptfs_magic, sizeof(ecryptfs_magic), header_check_eCryptfs, stats);
}

} // namespace
