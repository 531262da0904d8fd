// Parallels expanding disk images.
//
// The 64-byte header: "WithoutFreeSpace", the version 2, the disk geometry (heads, cylinders,
// sectors per cluster), the number of entries of the cluster table, the disk size in sectors, an
// in-use marker, the offset of the first data sector and the flags. The clusters are allocated as
// the guest writes, in any order, and nothing in the header gives the image's length: the
// candidate runs to the next file.
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

static void register_hds(format_stats_t *stats);

const format_descriptor_t format_hds = {
    .extension = "hds", .description = "Parallels disk image", .register_checks = register_hds};

namespace {

const uint8_t hds_magic[20] = {'W', 'i', 't', 'h', 'o', 'u', 't',  'F',  'r',  'e',
                               'e', 'S', 'p', 'a', 'c', 'e', 0x02, 0x00, 0x00, 0x00};

int header_check_hds(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 64)
    return 0;
  const uint64_t cluster_sectors = read_le32(buffer, 28);
  const uint64_t entries = read_le32(buffer, 32);
  const uint64_t sectors = read_le64(buffer, 36);
  // The cluster table covers the whole disk.
  if (cluster_sectors == 0 || entries == 0 || sectors == 0 || sectors > cluster_sectors * entries)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "hds";
  return 1;
}

} // namespace

static void register_hds(format_stats_t *stats) {
  add_header_check(0, hds_magic, sizeof(hds_magic), header_check_hds, stats);
}
