// ReiserFS 3.x and Reiser4 recognition: superblock at 64 KiB.
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

// Recognises ReiserFS 3.x and Reiser4 superblocks and turns their fields into a size, block size,
// description and label. check_rfs reads the bytes from the partition itself, while recover_rfs is
// handed them and also records the size, superblock place and type codes. Both go through
// test_rfs, which stores the kind in upart_type. The size and set_rfs_info depend on that kind, so
// the test must come first. A result of 0 means recognised, 1 means not.
constexpr size_t SB_MIN = 128;
constexpr size_t SB_READ = 4608;
constexpr uint64_t SB_PLACE = 65536;

// Clearing the lowest set bit leaves zero for a power of two: 4096 & 4095 is 0, but 4100 & 4099 is
// 4096. Zero is excluded separately because it would pass the bit test.
bool power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

void set_rfs_info(const uint8_t *sb, partition *p) {
  p->fsname[0] = '\0';
  if (p->upart_type == UP_REISER4) {
    p->blocksize = read_le16(sb, 18);
    std::snprintf(p->info, sizeof(p->info), "ReiserFS 4 blocksize=%u", p->blocksize);
    set_part_name(p, sb + 36, 16);
    return;
  }
  p->blocksize = read_le16(sb, 44);
  // The version matters just for UP_REISER3X, whose magic does not tell 3.5 from 3.6.
  const unsigned version = read_le16(sb, 72);
  const char *text;
  if (p->upart_type == UP_REISER35)
    text = "ReiserFS 3.5 with standard journal";
  else if (p->upart_type == UP_REISER36)
    text = "ReiserFS 3.6 with standard journal";
  else if (version == 0)
    text = "ReiserFS 3.5 with non standard journal";
  else if (version == 2)
    text = "ReiserFS 3.6 with non standard journal";
  else
    text = "ReiserFS 3.? with non standard journal";
  std::snprintf(p->info, sizeof(p->info), "%s blocksize=%u%s", text, p->blocksize,
                read_le16(sb, 50) == 2 ? ", need recovery" : "");
  // The 3.6 superblock format (version 2) carries a label.
  if (p->upart_type != UP_REISER35 && version == 2)
    set_part_name(p, sb + 100, 16);
}

} // namespace

int test_rfs(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose) {
  if (len < SB_MIN)
    return 1;
  int kind = UP_UNKNOWN;
  if (std::memcmp(sb, "ReIsEr4", 7) == 0) {
    if (read_le16(sb, 18) == 4096)
      kind = UP_REISER4;
  } else if (std::memcmp(sb + 52, "ReIs", 4) == 0) {
    const uint32_t bsize = read_le16(sb, 44);
    if (!power_of_two(bsize) || bsize < 512 || read_le32(sb, 0) == 0)
      return 1;
    // Lengths 9 and 10 include the terminating NUL, so the magic must end there and a longer
    // string does not match.
    if (std::memcmp(sb + 52, "ReIsErFs", 9) == 0)
      kind = UP_REISER35;
    else if (std::memcmp(sb + 52, "ReIsEr2Fs", 10) == 0)
      kind = UP_REISER36;
    else if (std::memcmp(sb + 52, "ReIsEr3Fs", 10) == 0)
      kind = UP_REISER3X;
  }
  if (kind == UP_UNKNOWN)
    return 1;
  if (p != nullptr) {
    p->upart_type = kind;
    log_position(d, p, verbose, "\nReiserFS Marker at %u/%u/%u\n");
  }
  return 0;
}

int check_rfs(disk *d, partition *p, int verbose) {
  uint8_t sb[SB_READ];
  if (!disk_read_exact(d, sb, sizeof(sb), p->part_offset + SB_PLACE))
    return 1;
  if (test_rfs(d, sb, sizeof(sb), p, verbose) != 0)
    return 1;
  set_rfs_info(sb, p);
  return 0;
}

int recover_rfs(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose) {
  if (test_rfs(d, sb, len, p, verbose) != 0)
    return 1;
  // Reiser4 keeps its block count in the format superblock further on; the size stays unknown.
  p->part_size = p->upart_type == UP_REISER4 ? 0 : (uint64_t)read_le32(sb, 0) * read_le16(sb, 44);
  p->sb_origin_offset = SB_PLACE;
  p->sb_offset = 0;
  p->sb_size = 1024;
  set_linux_codes(p);
  set_rfs_info(sb, p);
  return 0;
}
