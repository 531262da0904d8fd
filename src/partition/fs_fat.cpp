// FAT12/16/32 recognition: boot-sector checks, FAT copy comparison, labels, recover.
#include <algorithm>
#include <cstring>
#include <vector>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

// A failure: the text goes to the message buffer and to the log at LOG_ERROR, the check answers 1.
#define FAT_FAIL(...)                                                                                                \
  do {                                                                                                               \
    msg_buffer_add(__VA_ARGS__);                                                                                     \
    log_msg(LOG_ERROR, __VA_ARGS__);                                                                                 \
    return 1;                                                                                                        \
  } while (0)
// A warning: the text goes to the message buffer and to the log at LOG_WARNING; the check goes on.
#define FAT_WARN(...)                                                                                                \
  do {                                                                                                               \
    msg_buffer_add(__VA_ARGS__);                                                                                     \
    log_msg(LOG_WARNING, __VA_ARGS__);                                                                               \
  } while (0)

namespace {

// Validates FAT boot sectors and fills in the partition from them. Here test_FAT reads the disk
// and hands the buffer to check_FAT, which derives the layout, settles the kind by cluster count
// and stores it in upart_type; set_FAT_info depends on that value. recover_FAT starts from a boot
// sector in memory, runs the same check, then sets size, offset and type codes. Hard failures end
// a check with 1, while warnings are reported and let it go on. The OS2MB functions handle a
// separate marker sector in the same style.
constexpr size_t BS_SIZE = 512;

// Counts are in the volume's own sectors, not the disk's. clusters is 0 when the data area has no
// room.
struct fat_layout {
  unsigned bps;
  unsigned spc;
  unsigned reserved;
  unsigned fats;
  unsigned root_entries;
  uint64_t fat_length;
  uint64_t total_sectors;
  uint64_t root_dir_sectors;
  uint64_t data_start;
  uint64_t clusters;
};

// A zero bps or spc gives 0 rather than a division by zero. A 1440 KiB floppy with 1 reserved
// sector, 2 FATs of 9 sectors and 224 root entries gets 14 root sectors, data_start 33 and (2880 -
// 33) / 1 = 2847 clusters.
fat_layout fat_layout_of(const uint8_t *bs) {
  fat_layout l{};
  l.bps = read_le16(bs, 11);
  l.spc = bs[13];
  l.reserved = read_le16(bs, 14);
  l.fats = bs[16];
  l.root_entries = read_le16(bs, 17);
  // FAT length and total sectors each have a 16-bit field, and a 32-bit one that is used when the
  // first is zero.
  l.fat_length = read_le16(bs, 22) != 0 ? read_le16(bs, 22) : read_le32(bs, 36);
  l.total_sectors = read_le16(bs, 19) != 0 ? read_le16(bs, 19) : read_le32(bs, 32);
  l.root_dir_sectors = l.bps ? ((uint64_t)l.root_entries * 32 + l.bps - 1) / l.bps : 0;
  l.data_start = l.reserved + (uint64_t)l.fats * l.fat_length + l.root_dir_sectors;
  l.clusters = (l.spc != 0 && l.total_sectors > l.data_start) ? (l.total_sectors - l.data_start) / l.spc : 0;
  return l;
}

void log_line_of(const partition *p, const disk *d, unsigned level) {
  char line[200];
  log_msg(level, "%s\n", partition_line(p, d, line));
}

void dump_fat_boot_sector(const uint8_t *buf, size_t len, const disk *d) {
  const uint8_t *bs = buf;
  log_msg(LOG_INFO, "sector_size  %u\n", read_le16(bs, 11));
  log_msg(LOG_INFO, "cluster_size %u\n", bs[13]);
  log_msg(LOG_INFO, "reserved     %u\n", read_le16(bs, 14));
  log_msg(LOG_INFO, "fats         %u\n", bs[16]);
  log_msg(LOG_INFO, "dir_entries  %u\n", read_le16(bs, 17));
  log_msg(LOG_INFO, "sectors      %u\n", read_le16(bs, 19));
  log_msg(LOG_INFO, "media        %02X\n", bs[21]);
  log_msg(LOG_INFO, "fat_length   %u\n", read_le16(bs, 22));
  log_msg(LOG_INFO, "secs_track   %u\n", read_le16(bs, 24));
  log_msg(LOG_INFO, "heads        %u\n", read_le16(bs, 26));
  log_msg(LOG_INFO, "hidden       %u\n", read_le32(bs, 28));
  log_msg(LOG_INFO, "total_sect   %u\n", read_le32(bs, 32));
  // A nonzero 16-bit length means FAT12 or FAT16, which have no FAT32 fields to print.
  if (read_le16(bs, 22) != 0)
    return;
  log_msg(LOG_INFO, "fat32_length %u\n", read_le32(bs, 36));
  log_msg(LOG_INFO, "flags        %04X\n", read_le16(bs, 40));
  log_msg(LOG_INFO, "version      %u.%u\n", bs[42], bs[43]);
  log_msg(LOG_INFO, "root_cluster %u\n", read_le32(bs, 44));
  log_msg(LOG_INFO, "info_sector  %u\n", read_le16(bs, 48));
  log_msg(LOG_INFO, "backup_boot  %u\n", read_le16(bs, 50));
  // The FS information sector follows the boot sector.
  const size_t info = d->sector_size;
  // The buffer must hold the whole 512 bytes of that sector; the three sectors test_FAT passes are
  // enough.
  if (info < BS_SIZE || info + BS_SIZE > len)
    return;
  const uint32_t free_count = read_le32(buf, info + 488);
  const uint32_t next_free = read_le32(buf, info + 492);
  // All ones means that the value is not known, so there is no number to print.
  if (free_count == 0xFFFFFFFF)
    log_msg(LOG_INFO, "free_count   uninitialised\n");
  else
    log_msg(LOG_INFO, "free_count   %lu\n", (unsigned long)free_count);
  if (next_free == 0xFFFFFFFF)
    log_msg(LOG_INFO, "next_free    uninitialised\n");
  else
    log_msg(LOG_INFO, "next_free    %lu\n", (unsigned long)next_free);
}

// Zero passes, so a zero-padded label is accepted; the other control codes below 0x20, the listed
// punctuation and bytes from 0x80 up are not.
bool fat_label_byte_ok(uint8_t c) {
  if (c >= 1 && c <= 31)
    return false;
  switch (c) {
  case 0x22: case 0x2A: case 0x2F: case 0x3A: case 0x3C: case 0x3E: case 0x3F: case 0x5C: case 0x7C:
    return false;
  default:
    return c < 0x80;
  }
}

// Copies an 11-byte label and drops it when it does not validate.
bool set_fat_label(partition *p, const uint8_t *label) {
  // The copy stops at a zero byte, but validation covers all 11 bytes, so a bad byte behind the
  // zero still drops the name.
  set_part_name(p, label, 11);
  if (!fat_label_valid(label)) {
    p->fsname[0] = '\0';
    return false;
  }
  return true;
}

// Cylinder of a sector number with the disk's geometry.
uint64_t cylinder_of(const disk *d, uint64_t sector) {
  const uint32_t spt = d->geometry.sectors ? d->geometry.sectors : 1;
  const uint32_t heads = d->geometry.heads ? d->geometry.heads : 1;
  return sector / spt / heads;
}

} // namespace

bool fat_label_valid(const uint8_t *label) {
  for (int i = 0; i < 11; i++)
    if (!fat_label_byte_ok(label[i]))
      return false;
  return true;
}

int test_FAT(disk *d, partition *p, int verbose) {
  const size_t count = 3 * (size_t)d->sector_size;
  // At least 512 bytes even when the sector size is tiny or zero, though such a disk fails on the
  // next line.
  std::vector<uint8_t> buf(std::max(count, BS_SIZE));
  if (count < BS_SIZE || !disk_read_exact(d, buf.data(), count, p->part_offset)) {
    msg_buffer_add("check_FAT: can't read FAT boot sector\n");
    log_msg(LOG_ERROR, "check_FAT: can't read FAT boot sector\n");
    return 1;
  }
  if (check_FAT(d, buf.data(), count, p, verbose) == 0) {
    set_FAT_info(d, buf.data(), count, p);
    return 0;
  }
  if (verbose > 0) {
    log_msg(LOG_INFO, "\n\ntest_FAT()\n");
    log_partition(p, d);
    dump_fat_boot_sector(buf.data(), count, d);
  }
  return 1;
}

// upart_type is set before the size and FAT length tests, so a caller must go by the result, not
// by the kind.
int check_FAT(disk *d, const uint8_t *bs, size_t len, partition *p, int verbose) {
  if (len < BS_SIZE)
    return 1;
  // First filter: a sector that is plainly something else is turned away without a message.
  if (!(bs[510] == 0x55 && bs[511] == 0xAA && (bs[0] == 0xEB || bs[0] == 0xE9) && (bs[16] == 1 || bs[16] == 2)))
    return 1;
  if (verbose > 1) {
    log_msg(LOG_TRACE, "test_FAT\n");
    log_line_of(p, d, LOG_TRACE);
  }
  // A short jump (0xEB) needs a NOP as its third byte; a near jump (0xE9) uses that byte for its
  // target.
  if (!(bs[0] == 0xE9 || (bs[0] == 0xEB && bs[2] == 0x90)))
    FAT_FAIL("check_FAT: Bad jump in FAT partition\n");
  switch (bs[13]) {
  case 1: case 2: case 4: case 8: case 16: case 32: case 64: case 128:
    break;
  default:
    FAT_FAIL("check_FAT: Bad number of sectors per cluster\n");
  }
  switch (bs[16]) {
  case 1:
    FAT_WARN("check_FAT: Unusual, only one FAT\n");
    break;
  case 2:
    break;
  default:
    FAT_FAIL("check_FAT: Bad number %u of FAT\n", bs[16]);
  }
  const fat_layout l = fat_layout_of(bs);
  if (l.bps != d->sector_size) {
    // An image file has no sector size of its own: a volume with larger sectors (a 4K-native disk
    // imaged to a file) is read with the sectors it states. A block device's sector size rules.
    const bool own_size = l.bps == 1024 || l.bps == 2048 || l.bps == 4096;
    if (d->sector_size_from_device || !own_size)
      FAT_FAIL("check_FAT: number of bytes per sector mismatches %u (FAT) != %u (HD)\n", l.bps, d->sector_size);
    log_msg(LOG_WARNING, "check_FAT: the volume has %u-byte sectors, the image %u-byte ones; the volume is read with %u-byte sectors\n",
            l.bps, d->sector_size, l.bps);
  }
  // A data area that starts at or beyond the announced end leaves no cluster: the counts are absurd.
  if (l.data_start >= l.total_sectors)
    FAT_FAIL("check_FAT: Incorrect size of partition\n");
  // Used for the log only; with a single FAT both starts are the same.
  const uint64_t fat2_start = l.fats == 2 ? l.reserved + l.fat_length : l.reserved;
  if (verbose > 1)
    log_msg(LOG_TRACE, "number of cluster = %lu\n", (unsigned long)l.clusters);
  const uint8_t media = bs[21];
  if (!(media == 0xF0 || media >= 0xF8))
    FAT_FAIL("check_FAT: Bad media descriptor (0x%02x!=0xf8)\n", media);

  uint64_t computed = 0;
  // The cluster count alone decides the kind: up to 4084 is FAT12, 4085 to 65524 FAT16, more
  // FAT32. The type text in the boot sector can only cause a warning.
  if (l.clusters <= 4084) {
    log_position(d, p, verbose, "FAT12 at %u/%u/%u\n");
    if (read_le16(bs, 19) == 0) {
      msg_buffer_add("check_FAT: Incorrect size of partition\n");
      log_msg(LOG_ERROR, "check_FAT: Incorrect size of partition\n");
    }
    if (l.reserved != 1)
      FAT_WARN("check_FAT: Unusual number of reserved sectors %u (FAT), should be 1.\n", l.reserved);
    // Sixteen 32-byte entries fill 512 bytes, so a valid count is a multiple of 16.
    if (l.root_entries == 0 || l.root_entries % 16 != 0)
      FAT_FAIL("check_FAT: Bad number of entries in root dir\n");
    if (read_le16(bs, 22) == 0 || read_le16(bs, 22) > 256)
      FAT_FAIL("check_FAT: Incorrect number of sectors per FAT\n");
    p->upart_type = UP_FAT12;
    if (std::memcmp(bs + 54, "FAT12   ", 8) != 0)
      FAT_WARN("Should be marked as FAT12\n");
    if (media != 0xF0)
      FAT_WARN("check_FAT: Unusual media descriptor (0x%02x!=0xf0)\n", media);
    // Sectors needed at 12 bits an entry, rounded up by adding one sector's worth of entries. With
    // 2847 clusters and 512-byte sectors: 341 + 2848 = 3189 entries, 4783 bytes, 9 sectors.
    computed = ((3 * ((2 * (uint64_t)l.bps) / 3 + l.clusters + 1)) / 2) / l.bps;
  } else if (l.clusters > 65524) {
    log_position(d, p, verbose, "FAT32 at %u/%u/%u\n");
    if (read_le16(bs, 19) != 0)
      FAT_FAIL("check_FAT: Incorrect size of partition\n");
    if (l.root_entries != 0)
      FAT_FAIL("check_FAT: Bad number of entries in root dir\n");
    if (bs[42] != 0 || bs[43] != 0) {
      msg_buffer_add("check_FAT: Bad FAT32 version, should be 0.0\n");
      log_msg(LOG_ERROR, "check_FAT: Bad FAT32 version, should be 0.0\n");
    }
    const uint32_t root_cluster = read_le32(bs, 44);
    // Clusters are numbered from 2, so the last valid one is clusters + 1.
    if (root_cluster < 2 || root_cluster >= l.clusters + 2)
      FAT_FAIL("Bad root_cluster\n");
    p->upart_type = UP_FAT32;
    if (std::memcmp(bs + 82, "FAT32   ", 8) != 0)
      FAT_WARN("Should be marked as FAT32\n");
    if (media != 0xF8)
      FAT_WARN("check_FAT: Unusual media descriptor (0x%02x!=0xf8)\n", media);
    if (bs[64] != 0 && (bs[64] < 0x80 || bs[64] > 0x87))
      FAT_WARN("Warning: Unusual drive number (0x%02x!=0x80)\n", bs[64]);
    // Four bytes an entry: 100000 clusters give 4 * (128 + 100001) / 512 = 782 sectors.
    computed = 4 * ((uint64_t)l.bps / 4 + l.clusters + 1) / l.bps;
  } else {
    log_position(d, p, verbose, "FAT16 at %u/%u/%u\n");
    if (l.reserved != 1)
      FAT_WARN("check_FAT: Unusual number of reserved sectors %u (FAT), should be 1.\n", l.reserved);
    if (read_le16(bs, 22) == 0)
      FAT_FAIL("check_FAT: Incorrect number of sectors per FAT\n");
    if (l.root_entries == 0 || l.root_entries % 16 != 0)
      FAT_FAIL("check_FAT: Bad number of entries in root dir\n");
    p->upart_type = UP_FAT16;
    if (std::memcmp(bs + 54, "FAT16   ", 8) != 0)
      FAT_WARN("Should be marked as FAT16\n");
    if (media != 0xF8)
      FAT_WARN("check_FAT: Unusual media descriptor (0x%02x!=0xf8)\n", media);
    // Two bytes an entry: 65524 clusters give 2 * (256 + 65525) / 512 = 256 sectors.
    computed = 2 * ((uint64_t)l.bps / 2 + l.clusters + 1) / l.bps;
  }

  // A part_size of 0 stands for unknown and skips the comparison. Both sides are in volume
  // sectors.
  if (p->part_size != 0 && p->part_size / l.bps < l.total_sectors) {
    msg_buffer_add("Error: size boot_sector %lu > partition %lu\n", (unsigned long)l.total_sectors,
                   (unsigned long)(p->part_size / l.bps));
    log_msg(LOG_ERROR, "test_FAT size boot_sector %lu > partition %lu\n", (unsigned long)l.total_sectors,
            (unsigned long)(p->part_size / l.bps));
    return 1;
  }
  if (verbose > 0) {
    log_msg(LOG_INFO, "FAT1 : %lu-%lu\n", (unsigned long)l.reserved, (unsigned long)(l.reserved + l.fat_length - 1));
    log_msg(LOG_INFO, "FAT2 : %lu-%lu\n", (unsigned long)fat2_start, (unsigned long)(fat2_start + l.fat_length - 1));
    // FAT32 keeps its root directory in a cluster chain, so its start is worked out from the
    // cluster number; the other kinds have it right behind the FATs.
    if (p->upart_type == UP_FAT32) {
      log_msg(LOG_INFO, "start_rootdir : %lu", (unsigned long)(l.data_start + (uint64_t)(read_le32(bs, 44) - 2) * l.spc));
      log_msg(LOG_INFO, " root cluster : %u", read_le32(bs, 44));
    } else {
      log_msg(LOG_INFO, "start_rootdir : %lu", (unsigned long)(l.reserved + (uint64_t)l.fats * l.fat_length));
    }
    log_msg(LOG_INFO, "\nData : %lu-%lu\n", (unsigned long)l.data_start,
            (unsigned long)(l.data_start + l.clusters * l.spc - 1));
    log_msg(LOG_INFO, "sectors : %lu\n", (unsigned long)l.total_sectors);
    log_msg(LOG_INFO, "cluster_size : %u\n", l.spc);
    log_msg(LOG_INFO, "no_of_cluster : %lu (2 - %lu)\n", (unsigned long)l.clusters, (unsigned long)(l.clusters + 1));
    log_msg(LOG_INFO, "fat_length %lu calculated %lu\n", (unsigned long)l.fat_length, (unsigned long)computed);
  }
  // A FAT longer than needed is accepted; a shorter one could not describe every cluster.
  if (l.fat_length < computed) {
    msg_buffer_add("check_FAT: Incorrect number of sectors per FAT\n");
    return 1;
  }
  // The result is not used: differing copies are logged, and the volume still passes.
  if (l.fats == 2)
    comp_FAT(d, p, l.fat_length, l.reserved, l.bps);
  const unsigned heads = read_le16(bs, 26), spt = read_le16(bs, 24);
  if (heads != d->geometry.heads) {
    msg_buffer_add("Warning: number of heads/cylinder mismatches %u (FAT) != %u (HD)\n", heads, d->geometry.heads);
    log_msg(LOG_WARNING, "heads/cylinder %u (FAT) != %u (HD)\n", heads, d->geometry.heads);
  }
  if (spt != d->geometry.sectors) {
    msg_buffer_add("Warning: number of sectors per track mismatches %u (FAT) != %u (HD)\n", spt, d->geometry.sectors);
    log_msg(LOG_WARNING, "sect/track %u (FAT) != %u (HD)\n", spt, d->geometry.sectors);
  }
  return 0;
}

// Compares at most the first 1000 sectors of each FAT, 16 at a time; a full 1000 end with a chunk
// of 8. Returns 1 for a difference as well as for a failed read.
int comp_FAT(disk *d, const partition *p, uint64_t fat_length, uint64_t sect_reserved, uint32_t volume_sector_size) {
  const uint32_t ss = volume_sector_size != 0 ? volume_sector_size : d->sector_size;
  const uint64_t total = std::min<uint64_t>(fat_length, 1000);
  std::vector<uint8_t> a(16 * (size_t)ss), b(16 * (size_t)ss);
  for (uint64_t i = 0; i < total; i += 16) {
    const uint64_t n = std::min<uint64_t>(16, total - i);
    const size_t bytes = (size_t)(n * ss);
    if (!disk_read_exact(d, a.data(), bytes, p->part_offset + (sect_reserved + i) * ss)) {
      log_msg(LOG_ERROR, "comp_FAT: can't read FAT1\n");
      return 1;
    }
    // The second copy follows the first directly: with 1 reserved sector and a length of 9 it
    // starts at sector 10.
    if (!disk_read_exact(d, b.data(), bytes, p->part_offset + (sect_reserved + fat_length + i) * ss)) {
      log_msg(LOG_ERROR, "comp_FAT: can't read FAT2\n");
      return 1;
    }
    if (std::memcmp(a.data(), b.data(), bytes) != 0) {
      log_msg(LOG_ERROR, "FAT differs, FAT sectors=%lu-%lu/%lu\n", (unsigned long)i, (unsigned long)(i + n - 1),
              (unsigned long)fat_length);
      return 1;
    }
  }
  return 0;
}

// Expects upart_type and sb_offset to be settled: the first picks the branch, the second the
// wording for FAT32.
int set_FAT_info(disk *d, const uint8_t *bs, size_t len, partition *p) {
  p->fsname[0] = '\0';
  if (len < BS_SIZE)
    return 1;
  p->blocksize = (uint32_t)bs[13] * read_le16(bs, 11);
  switch (p->upart_type) {
  case UP_FAT12:
  case UP_FAT16:
    std::snprintf(p->info, sizeof(p->info), "%s, blocksize=%u", p->upart_type == UP_FAT12 ? "FAT12" : "FAT16",
                  p->blocksize);
    // The mark 0x29 says that the fields after it, label included, are present.
    if (bs[38] == 0x29)
      set_fat_label(p, bs + 43);
    return 0;
  case UP_FAT32:
    if (p->sb_offset == 0)
      std::snprintf(p->info, sizeof(p->info), "FAT32, blocksize=%u", p->blocksize);
    else
      std::snprintf(p->info, sizeof(p->info), "FAT32 found using backup sector, blocksize=%u", p->blocksize);
    fat32_set_part_name(d, p, bs, len);
    return 0;
  default:
    log_msg(LOG_CRITICAL, "set_FAT_info unknown upart_type\n");
    return 1;
  }
}

// Prefers the label in the first cluster of the root directory and falls back to the one in the
// boot sector. Only that cluster is read; the FAT chain is not followed.
void fat32_set_part_name(disk *d, partition *p, const uint8_t *bs, size_t len) {
  p->fsname[0] = '\0';
  if (len < BS_SIZE)
    return;
  const unsigned spc = bs[13];
  const uint32_t root_cluster = read_le32(bs, 44);
  bool found = false;
  // These limits keep root_cluster - 2 from wrapping and the buffer within 128 sectors.
  if (spc >= 1 && spc <= 128 && root_cluster >= 2) {
    // Sector counts of the boot sector are in the volume's own sectors.
    const uint32_t bps = read_le16(bs, 11);
    const uint32_t ss = (bps == 512 || bps == 1024 || bps == 2048 || bps == 4096) ? bps : d->sector_size;
    // 32 reserved sectors, 2 FATs of 782 and root cluster 2 give sector 32 + 1564 + 0 = 1596.
    const uint64_t sector = read_le16(bs, 14) + (uint64_t)bs[16] * read_le32(bs, 36) + (uint64_t)(root_cluster - 2) * spc;
    const size_t size = (size_t)spc * ss;
    std::vector<uint8_t> cluster(size);
    if (!disk_read_exact(d, cluster.data(), size, p->part_offset + sector * ss)) {
      log_msg(LOG_ERROR, "fat32_set_part_name() cannot read FAT32 root cluster.\n");
    } else {
      for (size_t off = 0; off + 32 <= size; off += 32) {
        const uint8_t *e = cluster.data() + off;
        if (e[0] == 0)
          break;
        const uint8_t attr = e[11];
        // Wants the volume label bit, but not all four low attribute bits, which mark long name
        // entries, nor 0xE5, a deleted entry. A label that does not validate is passed over and
        // the search goes on.
        if ((attr & 0x08) != 0 && (attr & 0x0F) != 0x0F && e[0] != 0xE5 && set_fat_label(p, e)) {
          found = true;
          break;
        }
      }
    }
  }
  if (!found) {
    log_msg(LOG_INFO, "set_FAT_info: name from BS used\n");
    set_fat_label(p, bs + 71);
  }
}

int recover_FAT(disk *d, const uint8_t *bs, size_t len, partition *p, int verbose, int backup) {
  if (check_FAT(d, bs, len, p, verbose) != 0)
    return 1;
  const fat_layout l = fat_layout_of(bs);
  if (p->upart_type != UP_FAT12 && p->upart_type != UP_FAT16 && p->upart_type != UP_FAT32) {
    log_msg(LOG_CRITICAL, "recover_FAT unknown FAT type\n");
    return 1;
  }
  // Only FAT32 keeps a backup boot sector (sector 6, 3072 bytes in).
  if (backup && (p->upart_type != UP_FAT32 || p->part_offset < 3072))
    return 1;
  p->part_size = l.total_sectors * l.bps;
  p->sb_origin_offset = 0;
  p->sb_offset = 0;
  p->sb_size = 512;
  // part_offset is where the sector was found: a backup at 1051648 puts the start at 1048576.
  if (backup) {
    p->sb_offset = 3072;
    p->part_offset -= 3072;
  }
  // Must follow the shift, as the label search reads relative to part_offset, and precede the EFI
  // test below, which looks at fsname.
  set_FAT_info(d, bs, len, p);
  std::memcpy(p->part_type_gpt, GPT_TYPE_BASIC_DATA, 16);
  const uint32_t ss = d->sector_size ? d->sector_size : 512;
  // Cylinder of the partition's last byte, hence the - 1; it chooses between the CHS and LBA type
  // codes below.
  const uint64_t last_cyl = cylinder_of(d, (p->part_offset + p->part_size - 1) / ss);
  switch (p->upart_type) {
  case UP_FAT12:
    log_position(d, p, verbose, "\nFAT12 at %u/%u/%u\n");
    p->part_type_i386 = 0x01;
    break;
  case UP_FAT16:
    log_position(d, p, verbose, "\nFAT16 at %u/%u/%u\n");
    // A total in the 16-bit field means fewer than 65536 sectors, which takes the small FAT16
    // code.
    if (read_le16(bs, 19) != 0)
      p->part_type_i386 = 0x04;
    else
      p->part_type_i386 = last_cyl <= 1024 ? 0x06 : 0x0E;
    break;
  default:
    log_position(d, p, verbose, "\nFAT32 at %u/%u/%u\n");
    p->part_type_i386 = last_cyl <= 1024 ? 0x0B : 0x0C;
    p->part_type_mac = 13;
    // A label beginning with EFI replaces the basic data type set above.
    if (std::strncmp(p->fsname, "EFI", 3) == 0)
      std::memcpy(p->part_type_gpt, GPT_TYPE_EFI_SYSTEM, 16);
    break;
  }
  return 0;
}

int check_OS2MB(disk *d, partition *p, int verbose) {
  const size_t ss = std::max<size_t>(d->sector_size, BS_SIZE);
  std::vector<uint8_t> buf(ss);
  // The buffer has at least 512 bytes, but a disk with smaller sectors is refused here even after
  // a good read.
  if (!disk_read_exact(d, buf.data(), d->sector_size, p->part_offset) || d->sector_size < BS_SIZE) {
    msg_buffer_add("check_OS2MB: Read error\n");
    log_msg(LOG_ERROR, "check_OS2MB: Read error\n");
    return 1;
  }
  if (test_OS2MB(d, buf.data(), buf.size(), p, verbose) != 0)
    return 1;
  p->fsname[0] = '\0';
  p->info[0] = '\0';
  return 0;
}

// The marker is the 0x55 0xAA signature with blank-padded "FAT" at offset 54, with no 12, 16 or 32
// after it.
int test_OS2MB(disk *d, const uint8_t *buf, size_t len, partition *p, int verbose) {
  if (len >= BS_SIZE && buf[510] == 0x55 && buf[511] == 0xAA && std::memcmp(buf + 54, "FAT     ", 8) == 0) {
    log_position(d, p, verbose, "OS2MB at %u/%u/%u\n");
    p->upart_type = UP_OS2MB;
    return 0;
  }
  if (verbose > 0) {
    log_msg(LOG_INFO, "\n\ntest_OS2MB()\n");
    log_partition(p, d);
  }
  return 1;
}

int recover_OS2MB(disk *d, const uint8_t *buf, size_t len, partition *p, int verbose) {
  if (test_OS2MB(d, buf, len, p, verbose) != 0)
    return 1;
  // The size is taken from the disk's geometry, not the sector: one whole cylinder, for instance
  // 512 * 63 * 255 = 8225280 bytes.
  p->part_size = (uint64_t)d->sector_size * d->geometry.sectors * d->geometry.heads;
  p->part_type_i386 = 0x0A;
  p->fsname[0] = '\0';
  p->info[0] = '\0';
  return 0;
}
