// exFAT recognition: boot-sector test, block size and label, recover (also from the backup boot region).
#include <cstring>
#include <vector>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

// Recognises exFAT from its boot sector and looks up the volume label in the root directory.
// test_exFAT judges the sector alone; check_exFAT reads it from the partition start, and
// recover_exFAT also accepts the backup copy and moves the partition start back. The label is read
// relative to part_offset, so that move must come before set_exFAT_info.
constexpr size_t BS_SIZE = 512;
// Only the first entries of the root directory are looked at for the label.
constexpr uint64_t LABEL_SCAN_MAX = 65536;

void exfat_label(disk *d, const uint8_t *bs, partition *p) {
  const unsigned sector_shift = bs[108];
  const unsigned cluster_shift = bs[108] + bs[109];
  const uint64_t heap = read_le32(bs, 88);
  const uint32_t root = read_le32(bs, 96);
  if (root < 2)
    return;
  const uint64_t cluster = (uint64_t)1 << cluster_shift;
  const size_t size = (size_t)(cluster < LABEL_SCAN_MAX ? cluster : LABEL_SCAN_MAX);
  std::vector<uint8_t> dir(size);
  // Cluster numbers start at 2, so root 5 with 32 KiB clusters lies 3 * 32768 = 98304 bytes into
  // the cluster heap.
  const uint64_t offset = p->part_offset + (heap << sector_shift) + (uint64_t)(root - 2) * cluster;
  if (!disk_read_exact(d, dir.data(), size, offset))
    return;
  for (size_t off = 0; off + 32 <= size; off += 32) {
    const uint8_t *e = dir.data() + off;
    // A zero type byte ends the directory; 0x83 is the label entry.
    if (e[0] == 0x00)
      return;
    if (e[0] == 0x83) {
      // A label has at most 11 UTF-16 units; a larger count is cut to stay inside the 32-byte
      // entry.
      const unsigned count = e[1] <= 11 ? e[1] : 11;
      set_part_name_utf16le(p, e + 2, count);
      return;
    }
  }
}

} // namespace

int test_exFAT(const uint8_t *bs, size_t len, partition *p) {
  if (len < BS_SIZE || bs[510] != 0x55 || bs[511] != 0xAA || std::memcmp(bs + 3, "EXFAT   ", 8) != 0)
    return 1;
  // Sector sizes 512 to 4096 bytes and clusters of at most 32 MiB; anything else cannot be exFAT.
  if (bs[108] < 9 || bs[108] > 12 || bs[108] + bs[109] > 25)
    return 1;
  if (p != nullptr)
    p->upart_type = UP_EXFAT;
  return 0;
}

void set_exFAT_info(disk *d, const uint8_t *bs, size_t len, partition *p) {
  p->fsname[0] = '\0';
  // Repeats the limit of test_exFAT, so the shift below stays within 32 bits for other callers
  // too.
  if (len < BS_SIZE || bs[108] + bs[109] > 25)
    return;
  p->blocksize = (uint32_t)1 << (bs[108] + bs[109]);
  if (p->sb_offset == 0)
    std::snprintf(p->info, sizeof(p->info), "exFAT, blocksize=%u", p->blocksize);
  else
    std::snprintf(p->info, sizeof(p->info), "exFAT found using backup sector, blocksize=%u", p->blocksize);
  if (d != nullptr)
    exfat_label(d, bs, p);
}

int check_exFAT(disk *d, partition *p, int) {
  uint8_t bs[BS_SIZE];
  if (!disk_read_exact(d, bs, sizeof(bs), p->part_offset))
    return 1;
  if (test_exFAT(bs, sizeof(bs), p) != 0)
    return 1;
  set_exFAT_info(d, bs, sizeof(bs), p);
  return 0;
}

int recover_exFAT(disk *d, const uint8_t *bs, size_t len, partition *p, int, int backup) {
  if (test_exFAT(bs, len, p) != 0)
    return 1;
  const unsigned shift = bs[108];
  const uint64_t vss = (uint64_t)1 << shift;
  const uint64_t length = read_le64(bs, 72);
  const uint64_t own_offset = read_le64(bs, 64);
  // Guards the shift that gives part_size against overflow.
  if (length > (UINT64_MAX >> shift))
    return 1;
  // The backup region starts 12 sectors in, 6144 bytes with 512-byte sectors. A sector that states
  // start sector 2048 but was found at 1054720 is therefore the backup, and the partition starts
  // at 1048576.
  const uint64_t backup_distance = 12 * vss;
  const bool is_backup =
      backup || (own_offset < (UINT64_MAX >> shift) - 12 && p->part_offset == (own_offset << shift) + backup_distance);
  if (is_backup && p->part_offset < backup_distance)
    return 1;
  p->sb_origin_offset = 0;
  p->sb_size = (uint32_t)backup_distance;
  std::memcpy(p->part_type_gpt, GPT_TYPE_BASIC_DATA, 16);
  p->part_type_i386 = 0x07;
  p->part_size = length << shift;
  if (is_backup) {
    p->sb_offset = backup_distance;
    p->part_offset -= backup_distance;
  } else {
    p->sb_offset = 0;
  }
  set_exFAT_info(d, bs, len, p);
  return 0;
}
