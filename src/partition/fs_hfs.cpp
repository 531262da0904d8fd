// HFS and HFS+/HFSX recognition: the master directory block / volume header at +1024 (big-endian).
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

// Recognises HFS by its master directory block and HFS+ or HFSX by its volume header, both 1024
// bytes into the partition. The test functions validate a buffer and set upart_type when given a
// partition. The check functions first read that buffer from disk, while the recover functions
// take it from the caller and also derive size, type codes and superblock location. The info
// setters run only after a test has passed, because they rely on its length check.
constexpr size_t VH_SIZE = 512;
constexpr uint64_t VH_PLACE = 1024;

// Clearing the lowest set bit leaves zero only for a single-bit value: 4096 & 4095 is 0, but 4608
// & 4607 is 4096. Zero would pass that test too, so it is excluded first.
bool power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

void set_hfs_codes(partition *p) {
  p->part_type_i386 = 0xAF;
  p->part_type_mac = 0xAF;
  std::memcpy(p->part_type_gpt, GPT_TYPE_MAC_HFS, 16);
}

void set_HFS_info(const uint8_t *mdb, partition *p) {
  p->fsname[0] = '\0';
  p->blocksize = read_be32(mdb, 20);
  std::snprintf(p->info, sizeof(p->info), "HFS blocksize=%u", p->blocksize);
  // Byte 36 holds the name length. Capping it at 27 ends the name at byte 63, within the 64 bytes
  // test_HFS requires.
  const unsigned n = mdb[36] <= 27 ? mdb[36] : 27;
  set_part_name(p, mdb + 37, n);
}

// Test of an HFS+ or HFSX header without touching a partition; the kind it would give, or 0.
int hfsp_kind(const uint8_t *vh, size_t len) {
  if (len < 64)
    return 0;
  int kind = 0;
  if (vh[0] == 'H' && vh[1] == '+' && read_be16(vh, 2) == 4)
    kind = UP_HFSP;
  else if (vh[0] == 'H' && vh[1] == 'X' && read_be16(vh, 2) == 5)
    kind = UP_HFSX;
  if (kind == 0)
    return 0;
  const uint32_t bsize = read_be32(vh, 40);
  // Besides a sane block size, the free-block count at 48 may not exceed the total at 44.
  if (!power_of_two(bsize) || bsize < 512 || read_be32(vh, 48) > read_be32(vh, 44))
    return 0;
  return kind;
}

void set_HFSP_info(const uint8_t *vh, partition *p, bool backup_valid) {
  p->fsname[0] = '\0';
  p->blocksize = read_be32(vh, 40);
  // The HFSX or HFS+ wording depends on upart_type, so test_HFSP must have stored it already.
  std::snprintf(p->info, sizeof(p->info), "%s blocksize=%u%s", p->upart_type == UP_HFSX ? "HFSX" : "HFS+",
                p->blocksize, backup_valid ? " + Backup" : "");
}

// The alternate volume header lies 1024 bytes before the end of the volume.
bool hfsp_backup_valid(disk *d, const uint8_t *vh, const partition *p) {
  const uint64_t size = (uint64_t)read_be32(vh, 44) * read_be32(vh, 40);
  // Keeps the subtraction below from going under zero or landing before the primary header. With
  // 1000 blocks of 4096 bytes the size is 4096000 and the copy is read at 4094976.
  if (size < 2048)
    return false;
  uint8_t copy[VH_SIZE];
  if (!disk_read_exact(d, copy, sizeof(copy), p->part_offset + size - 1024))
    return false;
  // The copy only has to be a valid header in its own right; it is not compared with the primary.
  return hfsp_kind(copy, sizeof(copy)) != 0;
}

} // namespace

int test_HFS(disk *d, const uint8_t *mdb, size_t len, partition *p, int verbose) {
  if (len < 64 || mdb[0] != 'B' || mdb[1] != 'D')
    return 1;
  const uint32_t bsize = read_be32(mdb, 20);
  const unsigned blocks = read_be16(mdb, 18), free_blocks = read_be16(mdb, 34);
  if (bsize < 512 || !power_of_two(bsize) || blocks == 0 || blocks < free_blocks)
    return 1;
  // Volumes of 512 GiB or more are refused: 65535 blocks of 8 MiB just pass, 32768 blocks of 16
  // MiB do not.
  if ((uint64_t)blocks * bsize >= ((uint64_t)512 << 30))
    return 1;
  if (p != nullptr) {
    p->upart_type = UP_HFS;
    log_position(d, p, verbose, "\nHFS magic value at %u/%u/%u\n");
  }
  if (verbose > 1) {
    log_msg(LOG_INFO, "drNmAlBlks %u\n", blocks);
    log_msg(LOG_INFO, "drAlBlkSiz %u\n", bsize);
    log_msg(LOG_INFO, "drAlBlSt %u\n", read_be16(mdb, 28));
    log_msg(LOG_INFO, "drFreeBks %u\n", free_blocks);
  }
  return 0;
}

int check_HFS(disk *d, partition *p, int verbose) {
  uint8_t mdb[VH_SIZE];
  if (!disk_read_exact(d, mdb, sizeof(mdb), p->part_offset + VH_PLACE))
    return 1;
  if (test_HFS(d, mdb, sizeof(mdb), p, verbose) != 0)
    return 1;
  set_HFS_info(mdb, p);
  return 0;
}

int recover_HFS(disk *d, const uint8_t *mdb, size_t len, partition *p, int verbose) {
  if (test_HFS(d, mdb, len, p, verbose) != 0)
    return 1;
  // Allocation blocks, plus the area before the first one (offset 28, in 512-byte sectors), plus
  // 1024 bytes at the end. For 1000 blocks of 4096 starting at sector 16: 4096000 + 8192 + 1024 =
  // 4105216.
  p->part_size = (uint64_t)read_be16(mdb, 18) * read_be32(mdb, 20) + (uint64_t)read_be16(mdb, 28) * 512 + 1024;
  p->sb_origin_offset = VH_PLACE;
  p->sb_offset = 0;
  p->sb_size = VH_SIZE;
  if (verbose > 0)
    log_msg(LOG_INFO, "part_size %lu\n", (unsigned long)p->part_size);
  set_hfs_codes(p);
  set_HFS_info(mdb, p);
  return 0;
}

int test_HFSP(disk *d, const uint8_t *vh, size_t len, partition *p, int verbose) {
  const int kind = hfsp_kind(vh, len);
  if (kind == 0)
    return 1;
  if (p != nullptr) {
    p->upart_type = kind;
    log_position(d, p, verbose,
                 kind == UP_HFSX ? "\nHFSX magic value at %u/%u/%u\n" : "\nHFS+ magic value at %u/%u/%u\n");
  }
  if (verbose > 0) {
    log_msg(LOG_INFO, "blocksize %u\n", read_be32(vh, 40));
    log_msg(LOG_INFO, "total_blocks %u\n", read_be32(vh, 44));
    log_msg(LOG_INFO, "free_blocks  %u\n", read_be32(vh, 48));
  }
  return 0;
}

int check_HFSP(disk *d, partition *p, int verbose) {
  uint8_t vh[VH_SIZE];
  if (!disk_read_exact(d, vh, sizeof(vh), p->part_offset + VH_PLACE))
    return 1;
  if (test_HFSP(d, vh, sizeof(vh), p, verbose) != 0)
    return 1;
  set_HFSP_info(vh, p, hfsp_backup_valid(d, vh, p));
  return 0;
}

int recover_HFSP(disk *d, const uint8_t *vh, size_t len, partition *p, int verbose) {
  if (test_HFSP(d, vh, len, p, verbose) != 0)
    return 1;
  p->part_size = (uint64_t)read_be32(vh, 44) * read_be32(vh, 40);
  p->sb_origin_offset = VH_PLACE;
  p->sb_offset = 0;
  p->sb_size = VH_SIZE;
  set_hfs_codes(p);
  set_HFSP_info(vh, p, hfsp_backup_valid(d, vh, p));
  return 0;
}
