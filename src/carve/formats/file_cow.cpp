// QEMU copy-on-write disk images, qcow (version 1) and qcow2 (version 2).
//
// After "QFI" FB and the version (big-endian 32-bit), version 1 has the backing file's offset and
// name length, the modification time, the virtual size, the cluster and L2 table sizes as bit
// counts, the encryption method and the L1 table's offset; version 2 has the backing file, the
// cluster size as a bit count, the virtual size, the encryption method, the L1 table's entry count
// and offset, the refcount table's offset and clusters, and the snapshots. The tables are aligned
// to clusters. The image's clusters are allocated as it is written, with no count in the header:
// candidates run as whole blocks.
#include <cstdint>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_cow(format_stats_t *stats);
}

const format_descriptor_t format_cow = {
    .extension = "cow", .description = "QEMU copy-on-write disk image", .register_checks = register_cow};

namespace {

const uint8_t qcow1_magic[8] = {'Q', 'F', 'I', 0xFB, 0, 0, 0, 1};
const uint8_t qcow2_magic[8] = {'Q', 'F', 'I', 0xFB, 0, 0, 0, 2};

constexpr unsigned QCOW1_HEADER_SIZE = 48;
constexpr unsigned QCOW2_HEADER_SIZE = 72;

bool aligned(uint64_t offset, unsigned bits) { return (offset & ((1ULL << bits) - 1)) == 0; }

int header_check_cow(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < QCOW2_HEADER_SIZE)
    return 0;
  int64_t mtime = 0;
  if (buffer[7] == 1) {
    const unsigned cluster_bits = buffer[32];
    const unsigned l2_bits = buffer[33];
    if (cluster_bits < 9 || cluster_bits > 16 || l2_bits < 6 || l2_bits > cluster_bits - 3)
      return 0;
    if (buffer[34] != 0 || buffer[35] != 0 || read_be32(buffer, 36) > 1)
      return 0;
    const uint64_t l1_table = read_be64(buffer, 40);
    if (l1_table < QCOW1_HEADER_SIZE)
      return 0;
    mtime = read_be32(buffer, 20);
  } else {
    const uint32_t cluster_bits = read_be32(buffer, 20);
    if (cluster_bits < 9 || cluster_bits > 21 || read_be32(buffer, 32) > 2)
      return 0;
    const uint64_t l1_table = read_be64(buffer, 40);
    const uint64_t refcount_table = read_be64(buffer, 48);
    if (refcount_table == 0 || !aligned(refcount_table, cluster_bits) || !aligned(l1_table, cluster_bits))
      return 0;
    if (read_be32(buffer, 36) != 0 && l1_table == 0)
      return 0;
  }
  reset_carve_record(new_record);
  new_record->extension = format_cow.extension;
  new_record->mtime = mtime;
  return 1;
}

void register_cow(format_stats_t *stats) {
  add_header_check(0, qcow1_magic, sizeof(qcow1_magic), header_check_cow, stats);
  add_header_check(0, qcow2_magic, sizeof(qcow2_magic), header_check_cow, stats);
}

} // namespace
