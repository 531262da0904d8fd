// NTFS recognition: boot-sector test, volume label from MFT record 3, recover (also from the backup boot
// sector in the volume's last sector).
#include <cstring>
#include <vector>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

// Recognises an NTFS volume by its boot sector and fills the partition record. test_NTFS validates
// the sector; set_NTFS_info then locates MFT record 3, undoes its fixups and walks its attributes
// for the volume name. recover_NTFS first derives the extent and, for a backup sector, the volume
// start. That order matters, since set_NTFS_info uses part_offset to find the MFT and sb_offset to
// choose its text. A label that cannot be read leaves the name empty without undoing the
// recognition.
constexpr size_t BS_SIZE = 512;
// Records above this size are not NTFS (real volumes use 1 KiB or 4 KiB); it bounds the read.
constexpr uint64_t MFT_RECORD_MAX = 65536;

bool power_of_two_1_128(unsigned v) { return v >= 1 && v <= 128 && (v & (v - 1)) == 0; }

// Size of one MFT record in bytes, 0 when the boot sector gives none that makes sense.
uint64_t mft_record_size(const uint8_t *bs) {
  // The byte is signed: a positive value counts clusters, a negative one is a power of two in
  // bytes. 0xF6 is -10 and gives 1024; 1 with 4096-byte clusters gives 4096.
  const int8_t clusters = (int8_t)bs[64];
  const uint64_t cluster = (uint64_t)bs[13] * read_le16(bs, 11);
  uint64_t size;
  if (clusters > 0)
    size = (uint64_t)clusters * cluster;
  else if (-clusters < 31)
    size = (uint64_t)1 << (-clusters);
  else
    size = 0;
  return size > MFT_RECORD_MAX ? 0 : size;
}

// Puts back the last two bytes of each 512-byte stride of a record from its update-sequence array. A
// record whose sequence numbers do not all match is left as it was.
void apply_fixups(uint8_t *rec, size_t size) {
  // The array holds the sequence number, then one saved word per 512-byte stride. A 1024-byte
  // record thus has a count of 3, and its saved words go back to bytes 510 and 1022.
  const size_t usa_ofs = read_le16(rec, 4);
  const size_t usa_count = read_le16(rec, 6);
  // Keeps both the array and the stride ends within the record. A count of 0 is refused before the
  // subtraction could wrap.
  if (usa_count < 2 || usa_ofs + 2 * usa_count > size || (usa_count - 1) * 512 > size)
    return;
  const uint16_t usn = read_le16(rec, usa_ofs);
  // All strides are compared before any byte is written, so a mismatch in the last one cannot
  // leave the record half restored.
  for (size_t i = 1; i < usa_count; i++)
    if (read_le16(rec, i * 512 - 2) != usn)
      return;
  for (size_t i = 1; i < usa_count; i++) {
    rec[i * 512 - 2] = rec[usa_ofs + 2 * i];
    rec[i * 512 - 1] = rec[usa_ofs + 2 * i + 1];
  }
}

// The volume name from the attributes of the $Volume record.
void ntfs_label_from_record(partition *p, const uint8_t *rec, size_t size) {
  if (size < 48 || std::memcmp(rec, "FILE", 4) != 0)
    return;
  size_t off = read_le16(rec, 20);
  if (off % 8 != 0 || off < 42)
    return;
  while (off + 8 <= size) {
    const uint32_t type = read_le32(rec, off);
    if (type == 0xFFFFFFFF)
      return;
    const uint32_t alen = read_le32(rec, off + 4);
    // A minimum of 24 keeps the walk moving forward and, with the end check, keeps the resident
    // header fields read below inside the record.
    if (alen % 8 != 0 || alen < 24 || alen > 0x10000000 || off + alen > size)
      return;
    if (type == 0x60) {
      if (rec[off + 8] != 0)
        return; // not resident
      const uint32_t vlen = read_le32(rec, off + 16);
      const uint32_t voff = read_le16(rec, off + 20);
      if ((uint64_t)voff + vlen > alen)
        return;
      const size_t chars = vlen / 2 < 127 ? vlen / 2 : 127;
      set_part_name_utf16le(p, rec + off + voff, chars);
      return;
    }
    off += alen;
  }
}

} // namespace

int test_NTFS(const disk *d, const uint8_t *bs, size_t len, partition *p, int verbose) {
  if (len < BS_SIZE)
    return 1;
  // In a FAT boot sector the fields required to be zero here hold the reserved sectors, FAT count,
  // root entries, sector counts and FAT size, so FAT volumes fail this test.
  if (!(bs[510] == 0x55 && bs[511] == 0xAA && read_le16(bs, 14) == 0 && bs[16] == 0 && read_le16(bs, 17) == 0 &&
        read_le16(bs, 19) == 0 && read_le16(bs, 22) == 0 && read_le32(bs, 32) == 0 &&
        std::memcmp(bs + 3, "NTFS", 4) == 0 && read_le64(bs, 40) != 0 && power_of_two_1_128(bs[13])))
    return 1;
  if (p != nullptr)
    log_position(d, p, verbose, "NTFS at %u/%u/%u\n");
  const unsigned heads = read_le16(bs, 26), spt = read_le16(bs, 24), bps = read_le16(bs, 11);
  if (heads != d->geometry.heads) {
    msg_buffer_add("Warning: number of heads/cylinder mismatches %u (NTFS) != %u (HD)\n", heads, d->geometry.heads);
    log_msg(LOG_WARNING, "heads/cylinder %u (NTFS) != %u (HD)\n", heads, d->geometry.heads);
  }
  if (spt != d->geometry.sectors) {
    msg_buffer_add("Warning: number of sectors per track mismatches %u (NTFS) != %u (HD)\n", spt, d->geometry.sectors);
    log_msg(LOG_WARNING, "sect/track %u (NTFS) != %u (HD)\n", spt, d->geometry.sectors);
  }
  if (bps != d->sector_size) {
    msg_buffer_add("Warning: number of bytes per sector mismatches %u (NTFS) != %u (HD)\n", bps, d->sector_size);
    log_msg(LOG_WARNING, "Warning: number of bytes per sector mismatches %u (NTFS) != %u (HD)\n", bps,
            d->sector_size);
  }
  const uint64_t sectors = read_le64(bs, 40);
  // The count at byte 40 leaves out the last sector, which holds the backup boot sector, hence the
  // + 1: 2047 sectors of 512 bytes need 1048576. Comparing by division first keeps the product
  // from overflowing. A part_size of 0 means the extent is not known yet and skips the test.
  if (p != nullptr && p->part_size != 0 && bps != 0 &&
      (sectors >= UINT64_MAX / bps || (sectors + 1) * bps > p->part_size)) {
    msg_buffer_add("Error: size boot_sector %lu > partition %lu\n", (unsigned long)(sectors + 1),
                   (unsigned long)(p->part_size / bps));
    log_msg(LOG_ERROR, "Error: size boot_sector %lu > partition %lu\n", (unsigned long)(sectors + 1),
            (unsigned long)(p->part_size / bps));
    return 1;
  }
  if (p != nullptr)
    p->upart_type = UP_NTFS;
  return 0;
}

int check_NTFS(disk *d, partition *p, int verbose) {
  uint8_t bs[BS_SIZE];
  if (!disk_read_exact(d, bs, sizeof(bs), p->part_offset))
    return 1;
  if (test_NTFS(d, bs, sizeof(bs), p, verbose) != 0)
    return 1;
  set_NTFS_info(d, bs, sizeof(bs), p);
  return 0;
}

int set_NTFS_info(disk *d, const uint8_t *bs, size_t len, partition *p) {
  p->fsname[0] = '\0';
  if (len < BS_SIZE)
    return 1;
  const uint64_t cluster = (uint64_t)bs[13] * read_le16(bs, 11);
  p->blocksize = (uint32_t)cluster;
  if (p->sb_offset == 0)
    std::snprintf(p->info, sizeof(p->info), "NTFS, blocksize=%u", p->blocksize);
  else
    std::snprintf(p->info, sizeof(p->info), "NTFS found using backup sector, blocksize=%u", p->blocksize);
  const uint64_t rec_size = mft_record_size(bs);
  if (rec_size == 0) {
    log_msg(LOG_ERROR, "Invalid MFT record size or NTFS sector size\n");
    return 0;
  }
  const uint64_t mft_lcn = read_le64(bs, 48);
  if (cluster != 0 && mft_lcn > (UINT64_MAX - 3 * rec_size - p->part_offset) / cluster) {
    log_msg(LOG_ERROR, "NTFS: Can't read MFT\n");
    return 0;
  }
  std::vector<uint8_t> rec((size_t)rec_size);
  // Record 3 starts three record sizes into the MFT: with 4096-byte clusters, mft_lcn 4 and
  // 1024-byte records, that is 16384 + 3072 = 19456 bytes past part_offset.
  if (!disk_read_exact(d, rec.data(), rec.size(), p->part_offset + mft_lcn * cluster + 3 * rec_size)) {
    log_msg(LOG_ERROR, "NTFS: Can't read MFT\n");
    return 0;
  }
  // A size byte of 0, -1 or -2 gives a record of 1, 2 or 4 bytes, too short for the header fields
  // that apply_fixups reads before checking any bounds.
  if (rec.size() >= 8)
    apply_fixups(rec.data(), rec.size());
  ntfs_label_from_record(p, rec.data(), rec.size());
  return 0;
}

int recover_NTFS(disk *d, const uint8_t *bs, size_t len, partition *p, int verbose, int backup) {
  if (test_NTFS(d, bs, len, p, verbose) != 0)
    return 1;
  const uint64_t sectors = read_le64(bs, 40);
  const unsigned bps = read_le16(bs, 11);
  if (verbose > 0) {
    log_msg(LOG_INFO, "filesystem size           %llu\n", (unsigned long long)(sectors + 1));
    log_msg(LOG_INFO, "sectors_per_cluster       %u\n", bs[13]);
    log_msg(LOG_INFO, "mft_lcn                   %lu\n", (unsigned long)read_le64(bs, 48));
    log_msg(LOG_INFO, "mftmirr_lcn               %lu\n", (unsigned long)read_le64(bs, 56));
    log_msg(LOG_INFO, "clusters_per_mft_record   %d\n", (int8_t)bs[64]);
    log_msg(LOG_INFO, "clusters_per_index_record %d\n", (int8_t)bs[68]);
  }
  if (bps == 0 || sectors >= UINT64_MAX / bps)
    return 1;
  p->part_size = (sectors + 1) * bps;
  p->sb_origin_offset = 0;
  p->sb_size = 512;
  if (backup) {
    const uint32_t ss = d->sector_size;
    // The volume start works out as part_offset + ss - part_size, so a smaller sum would put it
    // before the disk start and wrap.
    if (p->part_offset + ss < p->part_size) {
      log_msg(LOG_WARNING, "NTFS part_offset=%llu, part_size=%llu, sector_size=%u\n",
              (unsigned long long)p->part_offset, (unsigned long long)p->part_size, ss);
      log_msg(LOG_WARNING, "NTFS partition cannot be added (part_offset<part_size).\n");
      return 1;
    }
    if (verbose > 1) {
      log_msg(LOG_INFO, "NTFS part_offset=%llu, part_size=%llu, sector_size=%u\n", (unsigned long long)p->part_offset,
              (unsigned long long)p->part_size, ss);
    }
    // Example: a 1048576-byte volume with 512-byte sectors keeps its backup at 1048064. Found at
    // disk byte 2096640, it moves part_offset back to 1048576.
    p->sb_offset = p->part_size - ss;
    p->part_offset -= p->sb_offset;
    if (verbose > 1)
      log_msg(LOG_INFO, "part_offset=%llu\n", (unsigned long long)p->part_offset);
  } else {
    p->sb_offset = 0;
  }
  p->part_type_i386 = 0x07;
  std::memcpy(p->part_type_gpt, GPT_TYPE_BASIC_DATA, 16);
  set_NTFS_info(d, bs, len, p);
  return 0;
}
