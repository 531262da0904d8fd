// Windows registry hives.
//
// "regf": the NT hive. A 4096-byte base block (version 1.x, type, format, the length of the hive
// bins data, a last-written FILETIME, and a checksum: the XOR of its first 127 dwords), then the
// hive bins, each "hbin", its offset from the first bin, and its size (a multiple of 4096). The file
// is the base block plus the hive bins data. The data check walks the bins one by one, so that
// bytes that are not the next bin end the candidate as not belonging to the hive.
//
// "CREG": the Windows 95/98 registry. A 32-byte header (version 1.0, the offset of the first data
// block, the count of data blocks), the key tree "RGKN" at offset 32 with its size, and then the data
// blocks, each "RGDB" and its size. The file ends with the last data block; when the first one
// starts right after the key tree, a data check walks the blocks to it.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t regf_signature[4] = {'r', 'e', 'g', 'f'};
const uint8_t creg_signature[4] = {'C', 'R', 'E', 'G'};

constexpr uint64_t base_block_size = 4096;
constexpr uint32_t bin_alignment = 4096;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr uint64_t filetime_epoch_shift = 11644473600ULL;

uint32_t base_block_checksum(const uint8_t *buffer) {
  uint32_t x = 0;
  for (unsigned i = 0; i < 127; i++)
    x ^= read_le32(buffer, 4 * i);
  return x;
}

// state.cursor: file offset of the next hive bin; expected_size: the end of the hive bins data.
int data_check_regf(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half; // file offset just past the newest block
  uint64_t &cursor = record->state.cursor;
  while (cursor < record->expected_size && cursor + 12 <= end) {
    if (cursor + half < record->size)
      return DATA_ERROR; // a bin that started before the previous block: the walk lost its place
    const uint8_t *bin = buffer + (half + cursor - record->size);
    const uint32_t size = read_le32(bin, 8);
    if (std::memcmp(bin, "hbin", 4) != 0 || read_le32(bin, 4) != cursor - base_block_size || size == 0 ||
        size % bin_alignment != 0 || cursor + size > record->expected_size)
      return DATA_ERROR;
    cursor += size;
  }
  if (cursor >= record->expected_size)
    return record->size + half >= record->expected_size ? DATA_STOP : DATA_CONTINUE;
  return DATA_CONTINUE;
}

int header_check_regf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 512)
    return 0;
  const uint32_t major = read_le32(buffer, 20);
  const uint32_t minor = read_le32(buffer, 24);
  const uint32_t type = read_le32(buffer, 28);
  const uint32_t format = read_le32(buffer, 32);
  const uint32_t bins = read_le32(buffer, 40);
  // Version 1.0 to 1.6; primary file (0) or a transaction log (1, 2, 6); memory image format 1.
  if (major != 1 || minor > 6 || format != 1 || (type != 0 && type != 1 && type != 2 && type != 6))
    return 0;
  if (bins == 0 || bins % bin_alignment != 0)
    return 0;
  if (base_block_checksum(buffer) != read_le32(buffer, 508))
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "reg";
  const uint64_t filetime = read_le64(buffer, 12);
  if (filetime / 10000000 > filetime_epoch_shift)
    new_record->mtime = (int64_t)(filetime / 10000000 - filetime_epoch_shift);
  new_record->expected_size = base_block_size + bins;
  new_record->state.cursor = base_block_size;
  // The walk reads the 12 bytes of a bin header; bins start on 4096-byte boundaries.
  new_record->data_check = new_record->blocksize >= 12 ? data_check_regf : data_check_size;
  return 1;
}

// state.cursor: file offset of the next data block; state.value[0]: data blocks still to walk.
int data_check_creg(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  uint64_t &cursor = record->state.cursor;
  uint64_t &left = record->state.value[0];
  while (left > 0 && cursor + 8 <= end) {
    if (cursor + half < record->size)
      return DATA_ERROR;
    const uint8_t *block = buffer + (half + cursor - record->size);
    const uint32_t size = read_le32(block, 4);
    if (std::memcmp(block, "RGDB", 4) != 0 || size < 32)
      return DATA_ERROR;
    cursor += size;
    left--;
    if (left == 0)
      record->expected_size = cursor;
  }
  if (left == 0 && end >= record->expected_size)
    return DATA_STOP;
  return DATA_CONTINUE;
}

int header_check_creg(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 64)
    return 0;
  // Version 1.0 and the key tree right after the header.
  if (read_le32(buffer, 4) != 0x00010000 || std::memcmp(buffer + 32, "RGKN", 4) != 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "reg";
  const uint32_t first_data = read_le32(buffer, 8);
  const uint16_t data_blocks = read_le16(buffer, 16);
  if (new_record->blocksize >= 8 && data_blocks > 0 && first_data == 32 + (uint64_t)read_le32(buffer, 36)) {
    new_record->state.cursor = first_data;
    new_record->state.value[0] = data_blocks;
    new_record->data_check = data_check_creg;
  }
  return 1;
}

void register_reg(format_stats_t *stats) {
  add_header_check(0, regf_signature, sizeof(regf_signature), header_check_regf, stats);
  add_header_check(0, creg_signature, sizeof(creg_signature), header_check_creg, stats);
}

} // namespace

const format_descriptor_t format_reg = {.extension = "reg", .description = "Windows Registry",
                                        .register_checks = register_reg};
