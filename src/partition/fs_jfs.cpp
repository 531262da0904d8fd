// JFS recognition: superblock at 32 KiB.
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

constexpr size_t SB_SIZE = 512;
constexpr uint64_t SB_PLACE = 32768;

// Length of an extent descriptor (low 24 bits of its first word).
uint32_t pxd_len(const uint8_t *sb, size_t off) { return read_le32(sb, off) & 0xFFFFFF; }

void set_JFS_info(const uint8_t *sb, partition *p) {
  p->fsname[0] = '\0';
  p->blocksize = read_le32(sb, 16);
  const uint32_t version = read_le32(sb, 4);
  std::snprintf(p->info, sizeof(p->info), "JFS %u, blocksize=%u", version, p->blocksize);
  // Version 2 keeps a 16-byte label; version 1 the 11-byte pack name.
  if (version >= 2)
    set_part_name(p, sb + 152, 16);
  else
    set_part_name(p, sb + 101, 11);
}

} // namespace

int test_JFS(disk *, const uint8_t *sb, size_t len, partition *p, int) {
  if (len < SB_SIZE || std::memcmp(sb, "JFS1", 4) != 0)
    return 1;
  if (p != nullptr)
    p->upart_type = UP_JFS;
  return 0;
}

int check_JFS(disk *d, partition *p, int verbose) {
  uint8_t sb[SB_SIZE];
  if (!disk_read_exact(d, sb, sizeof(sb), p->part_offset + SB_PLACE))
    return 1;
  if (test_JFS(d, sb, sizeof(sb), p, verbose) != 0)
    return 1;
  set_JFS_info(sb, p);
  return 0;
}

int recover_JFS(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose) {
  if (test_JFS(d, sb, len, p, verbose) != 0)
    return 1;
  const uint32_t bsize = read_le32(sb, 16);
  const uint64_t size = read_le64(sb, 8);   // in physical blocks
  const unsigned l2pbsize = read_le16(sb, 28);
  const uint32_t fsck_len = pxd_len(sb, 80), log_len = pxd_len(sb, 72);
  if (l2pbsize >= 32 || size > (UINT64_MAX >> 32))
    return 1;
  // The aggregate, then the fsck work area and the inline log that follow it.
  p->part_size = (size << l2pbsize) + ((uint64_t)fsck_len + log_len) * bsize;
  if (verbose > 0) {
    log_msg(LOG_INFO, "recover_JFS: s_blocksize=%u\n", bsize);
    log_msg(LOG_INFO, "recover_JFS: s_size %lu\n", (unsigned long)size);
    log_msg(LOG_INFO, "recover_JFS: s_fsckpxd.len:%d\n", (int)fsck_len);
    log_msg(LOG_INFO, "recover_JFS: s_logpxd.len:%d\n", (int)log_len);
    log_msg(LOG_INFO, "recover_JFS: part_size %lu\n", (unsigned long)p->part_size);
  }
  p->sb_origin_offset = SB_PLACE;
  p->sb_offset = 0;
  p->sb_size = SB_SIZE;
  set_linux_codes(p);
  set_JFS_info(sb, p);
  return 0;
}
