// XFS structures. An XFS superblock ("XFSB") at the start of a file system gives its size (data
// blocks x block size), so a lost XFS volume or image comes out whole. The allocation-group headers
// ("XAGF", "XAGI"), the free-space and inode B-tree blocks ("ABTB", "ABTC", "IABT") and the inode
// cores ("IN") found inside a volume are structures one sector long: they are recognised so that
// they do not become parts of other files.
#include <algorithm>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t xfs_sb[4] = {'X', 'F', 'S', 'B'};
const uint8_t xfs_agf[8] = {'X', 'A', 'G', 'F', 0, 0, 0, 1};
const uint8_t xfs_agi[8] = {'X', 'A', 'G', 'I', 0, 0, 0, 1};
const uint8_t xfs_abtb[8] = {'A', 'B', 'T', 'B', 0, 0, 0, 1};
const uint8_t xfs_abtc[8] = {'A', 'B', 'T', 'C', 0, 0, 0, 1};
const uint8_t xfs_iabt[8] = {'I', 'A', 'B', 'T', 0, 0, 0, 1};
const uint8_t xfs_inode[2] = {'I', 'N'};

constexpr uint64_t XFS_SECTOR = 512;

// CRC-32C (Castagnoli), as XFS seals its version 5 metadata.
uint32_t crc32c(const uint8_t *p, unsigned n) {
  static const auto table = [] {
    struct t256 {
      uint32_t v[256];
    } t{};
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++)
        c = (c & 1) ? (c >> 1) ^ 0x82F63B78U : c >> 1;
      t.v[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFU;
  for (unsigned i = 0; i < n; i++)
    c = table.v[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFU;
}

int header_check_xfs_sb(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                        const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  const uint32_t blocksize = read_be32(buffer, 4);
  const uint64_t dblocks = read_be64(buffer, 8);
  const uint16_t version = read_be16(buffer, 100);
  const uint16_t sectsize = read_be16(buffer, 102);
  const uint16_t inodesize = read_be16(buffer, 104);
  const uint8_t blocklog = buffer[120];
  const uint8_t sectlog = buffer[121];
  const uint8_t inodelog = buffer[122];
  if (blocklog < 9 || blocklog > 16 || blocksize != (1U << blocklog))
    return 0;
  if (sectlog < 9 || sectlog > 15 || sectsize != (1U << sectlog))
    return 0;
  if (inodelog < 8 || inodelog > 11 || inodesize != (1U << inodelog))
    return 0;
  if ((version & 0xF) < 1 || (version & 0xF) > 5 || dblocks == 0 || dblocks > (1ULL << 52))
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_xfs.extension;
  new_record->expected_size = dblocks << blocklog;
  new_record->data_check = data_check_size;
  return 1;
}

// An allocation-group header or B-tree block: one sector.
int header_check_xfs_block(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                           const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  (void)buffer;
  reset_carve_record(new_record);
  new_record->extension = format_xfs.extension;
  new_record->expected_size = XFS_SECTOR;
  new_record->data_check = data_check_size;
  return 1;
}

// An inode core. Version 3 inodes carry a CRC-32C of the inode (512 bytes by default, the CRC at
// 100 taken as zero) and their own number; earlier ones have six zero pad bytes at 24.
int header_check_xfs_inode(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                           const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  const uint16_t mode = read_be16(buffer, 2);
  const uint8_t version = buffer[4];
  const uint8_t format = buffer[5];
  const uint16_t type = mode & 0xF000;
  if (version < 1 || version > 3 || format > 4)
    return 0;
  if (type != 0x8000 && type != 0x4000 && type != 0xA000 && type != 0x2000 && type != 0x6000 &&
      type != 0x1000 && type != 0xC000)
    return 0;
  if (version == 3) {
    // The inode size is not in the core: try the usual 512, then 256 and 1024.
    bool sealed = false;
    for (unsigned size : {512U, 256U, 1024U}) {
      if (size > buffer_size)
        continue;
      uint8_t copy[1024];
      std::copy(buffer, buffer + size, copy);
      copy[100] = copy[101] = copy[102] = copy[103] = 0;
      if (crc32c(copy, size) == read_le32(buffer, 100)) {
        sealed = true;
        break;
      }
    }
    if (!sealed)
      return 0;
  } else {
    for (unsigned i = 24; i < 30; i++)
      if (buffer[i] != 0)
        return 0;
    // Timestamps' nanoseconds (atime, mtime, ctime) are below one second.
    for (unsigned at : {36U, 44U, 52U})
      if (read_be32(buffer, at) >= 1000000000U)
        return 0;
  }
  reset_carve_record(new_record);
  new_record->extension = format_xfs.extension;
  new_record->expected_size = XFS_SECTOR;
  new_record->data_check = data_check_size;
  return 1;
}

void register_xfs(format_stats_t *stats) {
  add_header_check(0, xfs_sb, sizeof(xfs_sb), header_check_xfs_sb, stats);
  add_header_check(0, xfs_agf, sizeof(xfs_agf), header_check_xfs_block, stats);
  add_header_check(0, xfs_agi, sizeof(xfs_agi), header_check_xfs_block, stats);
  add_header_check(0, xfs_abtb, sizeof(xfs_abtb), header_check_xfs_block, stats);
  add_header_check(0, xfs_abtc, sizeof(xfs_abtc), header_check_xfs_block, stats);
  add_header_check(0, xfs_iabt, sizeof(xfs_iabt), header_check_xfs_block, stats);
  add_header_check(0, xfs_inode, sizeof(xfs_inode), header_check_xfs_inode, stats);
}

} // namespace

const format_descriptor_t format_xfs = {
    .extension = "xfs",
    .description = "xfs structure",
    .max_size = 0ULL,
    .register_checks = register_xfs};
