// Disk images and containers whose header gives their size or structure: VirtualBox and VMware
// disks, Windows imaging archives, 64-bit RIFF files, XFS volumes and structures.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

struct sized_case {
  const char *name;
  const format_descriptor_t *format;
  bytes file;
  const char *extension; // "" = refused
  uint64_t length;       // 0 = not settled by the header
};

// The size at 16 counts the whole file, including the 40 bytes made of the first GUID, the size
// and the form GUID. form must point to 16 readable bytes, and size must be at least 40 or the
// resize would cut the header.
bytes w64_file(const uint8_t *form, uint64_t size) {
  const uint8_t riff[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
  bytes b(riff, riff + 16);
  b = b + le64(size) + bytes(form, form + 16);
  b.resize(size, 0x33);
  return b;
}

std::vector<sized_case> cases() {
  const bytes dynamic = load_sample("containers/dynamic.vdi.xz");
  const bytes fixed = load_sample("containers/fixed.vdi.xz");
  const bytes vmdk = load_sample("containers/sparse.vmdk.xz");
  const bytes wim = load_sample("containers/tree.wim");
  const uint8_t wave[16] = {'w', 'a', 'v', 'e', 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
  const uint8_t project[16] = {'v', 'e', 'g', 'p', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  bytes superblock = load_sample("containers/xfs_superblock.bin");
  // Number of blocks at 8 times block size at 4, both big-endian. The expected length is that of
  // the volume, which can go far beyond the sample.
  const uint64_t xfs_size = read_be64(superblock.data(), 8) * read_be32(superblock.data(), 4);
  // Patches hit single header fields. For the VDI, 00 10 at 360 makes the sector size 4096, and
  // 388 is the count of allocated blocks. In the VMDK, 75 holds the carriage return of the
  // line-end check bytes, which a text-mode transfer would alter. In the WIM, 8 is the header size
  // and 40 the part number. In the XFS superblock, a block log of 13 means 8192-byte blocks and
  // contradicts the size at 4.
  return {
      {"vdi_dynamic", &format_vdi, dynamic, "vdi", dynamic.size()},
      {"vdi_fixed", &format_vdi, fixed, "vdi", fixed.size()},
      {"vdi_no_banner", &format_vdi, patched(dynamic, 0, bytes_of("ABCD")), "", 0},
      {"vdi_sector_size", &format_vdi, patched(dynamic, 360, {0x00, 0x10}), "", 0},
      {"vdi_more_allocated_than_blocks", &format_vdi, patched(dynamic, 388, {9}), "", 0},
      {"vmdk_sparse", &format_vmdk, vmdk, "vmdk", 0},
      {"vmdk_line_ends_damaged", &format_vmdk, patched(vmdk, 75, {'\n'}), "", 0},
      {"vmdk_grain_not_power_of_two", &format_vmdk, patched(vmdk, 20, {100}), "", 0},
      {"wim", &format_wim, wim, "wim", wim.size()},
      {"wim_header_size", &format_wim, patched(wim, 8, {0xD1}), "", 0},
      {"wim_part_beyond_parts", &format_wim, patched(wim, 40, {3}), "", 0},
      {"w64_audio", &format_veg, w64_file(wave, 3000), "w64", 3000},
      {"veg_project", &format_veg, w64_file(project, 5000), "veg", 5000},
      {"veg_guid_damaged", &format_veg, patched(w64_file(project, 5000), 9, {0}), "", 0},
      {"xfs_superblock", &format_xfs, superblock, "xfs", xfs_size},
      {"xfs_superblock_block_log", &format_xfs, patched(superblock, 120, {13}), "", 0},
  };
}

TEST(ContainerMembers, ExtensionAndLengthFromTheHeader) {
  for (const sized_case &c : cases()) {
    const handler_outcome o = run_handler(*c.format, c.file, {.fill = FILL_RANDOM, .search_headers = false});
    EXPECT_EQ(o.extension, c.extension) << c.name;
    if (c.length != 0) {
      EXPECT_EQ(o.length, c.length) << c.name;
      // The stop can be seen only if the data fed to the handler reaches the stated length, so the
      // end is left unchecked when that length lies more than 64 KiB past the file.
      if (c.length <= c.file.size() + 65536) {
        EXPECT_EQ(o.end, END_STOP) << c.name << " " << harness_end_name(o.end);
      }
    }
  }
}

TEST(ContainerMembers, XfsInodeSealedByItsChecksum) {
  const bytes inode = load_sample("containers/xfs_root_inode.bin");
  // Guards the sample itself: the checksum exists only in version 3 inodes, and byte 4 is the
  // version.
  ASSERT_EQ(inode[0], 'I');
  ASSERT_EQ(inode[4], 3);
  const handler_outcome o = run_handler(format_xfs, inode, {.search_headers = false});
  EXPECT_EQ(o.extension, "xfs");
  EXPECT_EQ(o.length, 512u);
  // One changed byte anywhere breaks the seal.
  for (size_t at : {6u, 150u, 400u})
    EXPECT_EQ(run_handler(format_xfs, patched(inode, at, {(uint8_t)(inode[at] ^ 1)})).extension, "") << at;
}

// A version 2 inode has no checksum, so the handler has only the plausibility of its fields to go
// by. Mode 0x81A4 is octal 100644; byte 26 lies in the padding at 24 to 29; 0xF in the top four
// bits of the mode names no file type; 0x7F at 44 makes the nanoseconds of the modification time
// 0x7F000000, about 2.13e9.
TEST(ContainerMembers, XfsVersion2InodeNeedsZeroPadding) {
  bytes inode(256, 0);
  inode[0] = 'I';
  inode[1] = 'N';
  inode[2] = 0x81; // regular file, 0644
  inode[3] = 0xA4;
  inode[4] = 2;
  inode[5] = 2; // extents
  EXPECT_EQ(run_handler(format_xfs, inode).extension, "xfs");
  EXPECT_EQ(run_handler(format_xfs, patched(inode, 26, {1})).extension, "");
  EXPECT_EQ(run_handler(format_xfs, patched(inode, 2, {0xF1})).extension, ""); // no such file type
  EXPECT_EQ(run_handler(format_xfs, patched(inode, 44, {0x7F})).extension, ""); // nanoseconds >= 1e9
}

} // namespace
