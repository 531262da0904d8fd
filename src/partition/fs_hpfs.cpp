// HPFS recognition: boot sector at +0 with the "IBM" OEM name.
#include <algorithm>
#include <cstring>
#include <vector>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

// Recognises HPFS from a boot sector that ends in 55 AA and holds "IBM" at offset 3. A match also
// sets part_size, so check_HPFS changes the size as well as recover_HPFS. The sector count is the
// 16-bit field at 19, or the 32-bit one at 32 when that is zero, times the sector size at 11.
int test_HPFS(disk *d, const uint8_t *bs, size_t len, partition *p, int verbose) {
  if (len >= 512 && bs[510] == 0x55 && bs[511] == 0xAA && bs[3] == 0x49 && bs[4] == 0x42 && bs[5] == 0x4D) {
    const uint64_t sectors = read_le16(bs, 19) != 0 ? read_le16(bs, 19) : read_le32(bs, 32);
    if (p != nullptr) {
      p->upart_type = UP_HPFS;
      p->part_size = sectors * read_le16(bs, 11);
      log_position(d, p, verbose, "\nHPFS maybe at %u/%u/%u\n");
    }
    return 0;
  }
  if (verbose > 0 && p != nullptr) {
    log_msg(LOG_INFO, "\n\ntest_HPFS()\n");
    log_partition(p, d);
  }
  return 1;
}

int check_HPFS(disk *d, partition *p, int verbose) {
  std::vector<uint8_t> bs(std::max<size_t>(d->sector_size, 512));
  // A sector below 512 bytes cannot hold the signature, so it takes the read-error path without
  // touching the disk.
  if (d->sector_size < 512 || !disk_read_exact(d, bs.data(), d->sector_size, p->part_offset)) {
    msg_buffer_add("check_HPFS: Read error\n");
    log_msg(LOG_ERROR, "check_HPFS: Read error\n");
    return 1;
  }
  if (test_HPFS(d, bs.data(), bs.size(), p, verbose) != 0)
    return 1;
  p->fsname[0] = '\0';
  p->info[0] = '\0';
  return 0;
}

int recover_HPFS(disk *d, const uint8_t *bs, size_t len, partition *p, int verbose) {
  if (test_HPFS(d, bs, len, p, verbose) != 0)
    return 1;
  p->part_type_i386 = 0x07;
  p->sb_origin_offset = 0;
  p->sb_offset = 0;
  p->sb_size = 512;
  p->fsname[0] = '\0';
  p->info[0] = '\0';
  return 0;
}
