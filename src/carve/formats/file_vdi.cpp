// VirtualBox disk images (.vdi). A text banner ("<<< ... Disk Image >>>") fills the first 64
// bytes, then the signature 7F 10 DA BE, the version (1.1) and the header. A fixed image holds the
// whole disk after its data offset; a dynamic one holds its allocated blocks there, each with its
// extra bytes. Either way the header gives the exact length.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t vdi_signature[4] = {0x7F, 0x10, 0xDA, 0xBE};

enum : uint32_t { VDI_NORMAL = 1, VDI_FIXED = 2, VDI_UNDO = 3, VDI_DIFF = 4 };

int header_check_vdi(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  if (std::memcmp(buffer, "<<< ", 4) != 0)
    return 0;
  const uint32_t version = read_le32(buffer, 68);
  if (version != 0x00010001)
    return 0;
  const uint32_t header_size = read_le32(buffer, 72);
  const uint32_t type = read_le32(buffer, 76);
  const uint32_t offset_blocks = read_le32(buffer, 340);
  const uint32_t offset_data = read_le32(buffer, 344);
  const uint32_t sector_size = read_le32(buffer, 360);
  const uint64_t disk_size = read_le64(buffer, 368);
  const uint32_t block_size = read_le32(buffer, 376);
  const uint32_t block_extra = read_le32(buffer, 380);
  const uint32_t blocks = read_le32(buffer, 384);
  const uint32_t allocated = read_le32(buffer, 388);
  if (header_size < 0x180 || header_size > 0x1000 || type < VDI_NORMAL || type > VDI_DIFF || sector_size != 512)
    return 0;
  if (block_size == 0 || (block_size & (block_size - 1)) != 0 || allocated > blocks)
    return 0;
  // The block map follows the header; the data follow the map.
  if (offset_blocks < 64 + header_size || offset_data < offset_blocks + (uint64_t)blocks * 4)
    return 0;
  if ((uint64_t)blocks * block_size < disk_size)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_vdi.extension;
  if (type == VDI_FIXED)
    new_record->expected_size = (uint64_t)offset_data + disk_size;
  else
    new_record->expected_size = (uint64_t)offset_data + (uint64_t)allocated * ((uint64_t)block_size + block_extra);
  new_record->data_check = data_check_size;
  return 1;
}

void register_vdi(format_stats_t *stats) {
  add_header_check(64, vdi_signature, sizeof(vdi_signature), header_check_vdi, stats);
}

} // namespace

const format_descriptor_t format_vdi = {
    .extension = "vdi",
    .description = "VirtualBox disk image",
    .register_checks = register_vdi};
