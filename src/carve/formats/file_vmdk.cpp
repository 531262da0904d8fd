// VMware virtual disks. A hosted sparse extent ("KDMV", version 1 or 2) starts with a header of
// capacity, grain size, descriptor place, grain-table geometry and four line-end check bytes
// ("\n", " ", "\r", "\n") that catch files damaged by text-mode transfers. The older ESX sparse
// form ("COWD", version 1) has flags 3. Neither header gives the extent's length (grains are
// appended as the guest writes), so the candidate runs to the next header.
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t vmdk_cowd[8] = {'C', 'O', 'W', 'D', 1, 0, 0, 0};
const uint8_t vmdk_sparse1[8] = {'K', 'D', 'M', 'V', 1, 0, 0, 0};
const uint8_t vmdk_sparse2[8] = {'K', 'D', 'M', 'V', 2, 0, 0, 0};

int header_check_vmdk(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  if (buffer[0] == 'C') {
    if (read_le32(buffer, 8) != 3 || read_le32(buffer, 12) == 0)
      return 0;
  } else {
    const uint64_t capacity = read_le64(buffer, 12);
    const uint64_t grain = read_le64(buffer, 20);
    const uint32_t entries_per_table = read_le32(buffer, 44);
    if (capacity == 0 || grain < 8 || (grain & (grain - 1)) != 0 || entries_per_table != 512)
      return 0;
    if (buffer[73] != '\n' || buffer[74] != ' ' || buffer[75] != '\r' || buffer[76] != '\n')
      return 0;
  }
  reset_carve_record(new_record);
  new_record->extension = format_vmdk.extension;
  return 1;
}

void register_vmdk(format_stats_t *stats) {
  add_header_check(0, vmdk_cowd, sizeof(vmdk_cowd), header_check_vmdk, stats);
  add_header_check(0, vmdk_sparse1, sizeof(vmdk_sparse1), header_check_vmdk, stats);
  add_header_check(0, vmdk_sparse2, sizeof(vmdk_sparse2), header_check_vmdk, stats);
}

} // namespace

const format_descriptor_t format_vmdk = {
    .extension = "vmdk",
    .description = "VMWare",
    .max_size = 2199023255552ULL,
    .register_checks = register_vmdk};
