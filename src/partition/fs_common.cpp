// Helpers shared by the recognisers: positions, labels, table codes, exact reads, and the two groups
// (the Linux probe and the check by kind).
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

// Supplies the recognisers with shared work: turning offsets into cylinder, head and sector,
// copying volume names into fsname, reading exact amounts and choosing which check to run. Both
// name copiers leave fsname terminated and without trailing spaces. check_linux probes several
// filesystems until one accepts, while check_part_by_kind starts from the kind already in
// upart_type and runs the check that belongs to it.
const uint8_t GPT_TYPE_BASIC_DATA[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                         0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
const uint8_t GPT_TYPE_EFI_SYSTEM[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                         0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
const uint8_t GPT_TYPE_LINUX_SWAP[16] = {0x6D, 0xFD, 0x57, 0x06, 0xAB, 0xA4, 0xC4, 0x43,
                                         0x84, 0xE5, 0x09, 0x33, 0xC8, 0x4B, 0x4F, 0x4F};
const uint8_t GPT_TYPE_MAC_HFS[16] = {0x00, 0x53, 0x46, 0x48, 0x00, 0x00, 0xAA, 0x11,
                                      0xAA, 0x11, 0x00, 0x30, 0x65, 0x43, 0xEC, 0xAC};

// A zero sector size or geometry falls back to 512 or 1, so nothing divides by zero. Sectors count
// from 1: offset 1048576 with 512-byte sectors, 63 per track and 255 heads is sector 2048, giving
// 0/32/33.
void offset_to_chs(const disk *d, uint64_t offset, unsigned *cyl, unsigned *head, unsigned *sect) {
  const uint32_t ss = d->sector_size ? d->sector_size : 512;
  const uint32_t spt = d->geometry.sectors ? d->geometry.sectors : 1;
  const uint32_t heads = d->geometry.heads ? d->geometry.heads : 1;
  const uint64_t n = offset / ss;
  *cyl = (unsigned)(n / spt / heads);
  *head = (unsigned)((n / spt) % heads);
  *sect = (unsigned)(n % spt + 1);
}

void log_position(const disk *d, const partition *p, int verbose, const char *fmt) {
  if (verbose <= 0)
    return;
  unsigned c, h, s;
  offset_to_chs(d, p->part_offset, &c, &h, &s);
  // fmt is one of the recognisers' own position formats, each with exactly three %u.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  log_msg(LOG_INFO, fmt, c, h, s);
#pragma GCC diagnostic pop
}

// Stops after max bytes, at a zero byte or when fsname is full, whichever comes first, so src
// needs no terminator. "EFI" padded with spaces to 11 bytes becomes "EFI".
void set_part_name(partition *p, const uint8_t *src, size_t max) {
  size_t n = 0;
  const size_t cap = sizeof(p->fsname) - 1;
  while (n < max && n < cap && src[n] != 0) {
    p->fsname[n] = (char)src[n];
    n++;
  }
  while (n > 0 && p->fsname[n - 1] == ' ')
    n--;
  p->fsname[n] = '\0';
}

void set_part_name_utf16le(partition *p, const uint8_t *src, size_t nchars) {
  const size_t cap = sizeof(p->fsname) - 1;
  size_t out = 0;
  for (size_t i = 0; i < nchars; i++) {
    uint32_t c = read_le16(src, 2 * i);
    if (c == 0)
      break;
    // A high surrogate followed by a low one forms one character: D83D DE00 gives 0x10000 + 0xF400
    // + 0x200 = 0x1F600. Any other successor is not consumed and is decoded by the next pass.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < nchars) {
      const uint32_t lo = read_le16(src, 2 * (i + 1));
      if (lo >= 0xDC00 && lo < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        i++;
      } else {
        // A high surrogate without its partner becomes U+FFFD instead of being dropped.
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD; // a lone surrogate
    }
    // Room for the longest UTF-8 form; 0x20AC, for instance, takes three bytes, E2 82 AC.
    uint8_t enc[4];
    size_t len;
    if (c < 0x80) {
      enc[0] = (uint8_t)c;
      len = 1;
    } else if (c < 0x800) {
      enc[0] = (uint8_t)(0xC0 | (c >> 6));
      enc[1] = (uint8_t)(0x80 | (c & 0x3F));
      len = 2;
    } else if (c < 0x10000) {
      enc[0] = (uint8_t)(0xE0 | (c >> 12));
      enc[1] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
      enc[2] = (uint8_t)(0x80 | (c & 0x3F));
      len = 3;
    } else {
      enc[0] = (uint8_t)(0xF0 | (c >> 18));
      enc[1] = (uint8_t)(0x80 | ((c >> 12) & 0x3F));
      enc[2] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
      enc[3] = (uint8_t)(0x80 | (c & 0x3F));
      len = 4;
    }
    // Stops before a character that would not fit whole, so the name does not end in a cut UTF-8
    // sequence.
    if (out + len > cap)
      break;
    std::memcpy(p->fsname + out, enc, len);
    out += len;
  }
  while (out > 0 && p->fsname[out - 1] == ' ')
    out--;
  p->fsname[out] = '\0';
}

void set_linux_codes(partition *p) {
  p->part_type_i386 = 0x83;
  p->part_type_sun = 0x83;
  p->part_type_mac = 0x83;
  std::memcpy(p->part_type_gpt, GPT_TYPE_BASIC_DATA, 16);
}

bool disk_read_exact(disk *d, void *buffer, size_t count, uint64_t offset) {
  // pread reports its count as an int, so a larger request could not be compared with the result.
  // A short read counts as failure.
  if (count > 0x7FFFFFFF)
    return false;
  return d->pread(d, buffer, (unsigned)count, offset) == (int)count;
}

// The order decides when several could match: evaluation stops at the first check that returns 0,
// and the later ones are not run.
int check_linux(disk *d, partition *p, int verbose) {
  if (check_JFS(d, p, verbose) == 0 || check_rfs(d, p, verbose) == 0 || check_EXT2(d, p, verbose) == 0 ||
      check_cramfs(d, p, verbose) == 0 || check_xfs(d, p, verbose) == 0 || check_LUKS(d, p, verbose) == 0 ||
      check_btrfs(d, p, verbose) == 0 || check_gfs2(d, p, verbose) == 0 || check_ZFS(d, p, verbose) == 0)
    return 0;
  return 1;
}

int check_part_by_kind(disk *d, int verbose, partition *p) {
  switch (p->upart_type) {
  case UP_BEFS: return check_BeFS(d, p, verbose);
  case UP_BTRFS: return check_btrfs(d, p, verbose);
  case UP_CRAMFS: return check_cramfs(d, p, verbose);
  case UP_EXFAT: return check_exFAT(d, p, verbose);
  case UP_EXT2:
  case UP_EXT3:
  case UP_EXT4: return check_EXT2(d, p, verbose);
  // For FAT the function that reads from disk is test_FAT; check_FAT works on a buffer.
  case UP_FAT12:
  case UP_FAT16:
  case UP_FAT32: return test_FAT(d, p, verbose);
  case UP_FATX: return check_FATX(d, p, verbose);
  // The last argument is the slot limit, 8 here and 16 for OpenBSD; test_BSD derives the kind it
  // stores from the same number.
  case UP_FREEBSD: return check_BSD(d, p, verbose, 8);
  case UP_GFS2: return check_gfs2(d, p, verbose);
  case UP_HFS: return check_HFS(d, p, verbose);
  case UP_HFSP:
  case UP_HFSX: return check_HFSP(d, p, verbose);
  case UP_HPFS: return check_HPFS(d, p, verbose);
  case UP_ISO: return check_ISO(d, p, verbose);
  case UP_JFS: return check_JFS(d, p, verbose);
  case UP_SWAP:
  case UP_SWAP2:
  case UP_SWAP_8K:
  case UP_SWAP2_8K:
  case UP_SWAP2_8K_BE: return check_Linux_SWAP(d, p, verbose);
  case UP_LUKS: return check_LUKS(d, p, verbose);
  case UP_LVM: return check_LVM(d, p, verbose);
  case UP_LVM2: return check_LVM2(d, p, verbose);
  case UP_MD:
  case UP_MD1: {
    const int ret = check_MD(d, p, verbose);
    if (ret != 0)
      msg_buffer_add("Invalid RAID superblock\n");
    return ret;
  }
  case UP_NETWARE: return check_netware(d, p, verbose);
  case UP_NTFS: {
    const int ret = check_NTFS(d, p, verbose);
    if (ret != 0)
      msg_buffer_add("Invalid NTFS boot\n");
    return ret;
  }
  case UP_OPENBSD: return check_BSD(d, p, verbose, 16);
  case UP_OS2MB: return check_OS2MB(d, p, verbose);
  case UP_REISER35:
  case UP_REISER36:
  case UP_REISER3X:
  case UP_REISER4: return check_rfs(d, p, verbose);
  case UP_SUN: return check_sun_i386(d, p, verbose);
  case UP_SYSV4: return check_sysv(d, p, verbose);
  case UP_UFS:
  case UP_UFS2:
  case UP_UFS_LE:
  case UP_UFS2_LE: return check_ufs(d, p, verbose);
  case UP_VMFS: return check_VMFS(d, p, verbose);
  case UP_WBFS: return check_WBFS(d, p, verbose);
  case UP_XFS:
  case UP_XFS2:
  case UP_XFS3:
  case UP_XFS4: return check_xfs(d, p, verbose);
  case UP_ZFS: return check_ZFS(d, p, verbose);
  // Kinds without a case return 0, the same answer as a passed check.
  default: return 0;
  }
}
