// The "None" table type: the whole disk is one partition, and a probe of fixed places finds out which
// file system it holds.
#include <cstring>
#include <vector>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"
#include "partition/partition.h"

namespace {

// Builds the one-entry list for a disk that has no partition table. read_none first looks for md
// superblocks near the end of the device; if none is accepted, probe_start tests signatures from
// the start of the disk outwards and falls back on probe_backups for spare boot sectors and
// superblocks. All steps work on one shared partition record: a recover call fills it, and after a
// failure it is reset before the next try. Whatever was found, read_none gives the entry offset 0
// and the size of the whole disk.
constexpr size_t PROBE_HEAD = 8192; // bytes read at the start for steps 0, 1 and 2
constexpr uint32_t MD_MAGIC = 0xA92B4EFC;

// Either byte order is accepted here; md_u32 and md_u64 look at the magic again to choose how they
// read the other fields.
bool md_magic_at(const uint8_t *b) { return read_le32(b, 0) == MD_MAGIC || read_be32(b, 0) == MD_MAGIC; }
// Fields of an md superblock in the byte order it was written in.
uint32_t md_u32(const uint8_t *b, size_t off) {
  // Whatever does not match as little-endian is read as big-endian, so callers test md_magic_at
  // first.
  return read_le32(b, 0) == MD_MAGIC ? read_le32(b, off) : read_be32(b, off);
}
uint64_t md_u64(const uint8_t *b, size_t off) {
  return read_le32(b, 0) == MD_MAGIC ? read_le64(b, off) : read_be64(b, off);
}

void log_step(const disk *d, const partition *p, int verbose, const char *name) {
  // A sector size of 0 counts as 512, which keeps the division defined; offset 3072 is then logged
  // as lba 6.
  if (verbose > 2)
    log_msg(LOG_TRACE, "%s lba=%lu\n", name, (unsigned long)(p->part_offset / (d->sector_size ? d->sector_size : 512)));
}

// A failed attempt may have left a kind or texts behind; the next one starts from a clean record.
void clean(partition *p) { reset_partition(p, &arch_none); }

// Linux md members keep their 0.90 and 1.0 superblocks near the end of the device.
bool probe_md_end(disk *d, partition *p, int verbose) {
  std::vector<uint8_t> sb(4096);
  uint64_t place;
  // The order of the tests matters: place is used only after md_place_090 has succeeded, and the
  // buffer is examined only after a full read. The word at offset 4 separates the formats: 0 here,
  // 1 for the other superblock below.
  if (md_place_090(d->disk_size, &place) && disk_read_exact(d, sb.data(), sb.size(), place) && md_magic_at(sb.data()) &&
      md_u32(sb.data(), 4) == 0 && recover_MD(d, sb.data(), sb.size(), p, verbose) == 0)
    return true;
  clean(p);
  p->part_offset = 0;
  if (d->disk_size > 8192 && md_place_10(d->disk_size, &place) &&
      disk_read_exact(d, sb.data(), sb.size(), place) && md_magic_at(sb.data()) && md_u32(sb.data(), 4) == 1) {
    const uint64_t own = md_u64(sb.data(), 144);
    // own is the superblock's position in 512-byte sectors, counted from the start of its device.
    // It may not exceed the place where the superblock was read, or the subtraction below would
    // wrap. Read at byte 1048576 (sector 2048), an own of 2048 gives a device start of 0, and 2040
    // gives 4096.
    if (own <= place / 512 && recover_MD(d, sb.data(), sb.size(), p, verbose) == 0) {
      p->part_offset = place - own * 512;
      return true;
    }
  }
  clean(p);
  p->part_offset = 0;
  return false;
}

// Runs one attempt at a place and keeps the record clean when it fails.
bool attempt(partition *p, int ret) {
  // The recover call is evaluated as the argument, so it has already filled or spoilt the record
  // when this test runs; 0 means success.
  if (ret == 0)
    return true;
  // The offset is carried across the reset because the next recover calls and reads take it as
  // their base.
  const uint64_t offset = p->part_offset;
  clean(p);
  p->part_offset = offset;
  return false;
}

// Last resort when nothing at the usual places was accepted. Each try sets part_offset to the
// place it reads; on failure of all of them the record leaves here with offset 0.
bool probe_backups(disk *d, partition *p, int verbose) {
  uint8_t bs[512];
  const uint32_t ss = d->sector_size ? d->sector_size : 512;
  // FAT32 keeps a copy of its boot sector in sector 6.
  p->part_offset = 3072;
  if (disk_read_exact(d, bs, sizeof(bs), p->part_offset) &&
      attempt(p, recover_FAT(d, bs, sizeof(bs), p, verbose, 1)))
    return true;
  // exFAT: the backup boot region starts at sector 12.
  p->part_offset = 12 * (uint64_t)ss;
  if (disk_read_exact(d, bs, sizeof(bs), p->part_offset) &&
      attempt(p, recover_exFAT(d, bs, sizeof(bs), p, verbose, 1)))
    return true;
  // NTFS: the copy in the last sector of the volume; only a volume that starts where the disk does.
  if (d->disk_size > ss) {
    // The size test above keeps this from wrapping. With 512-byte sectors, a disk of 1048576 bytes
    // is read at 1048064.
    p->part_offset = d->disk_size - ss;
    if (disk_read_exact(d, bs, sizeof(bs), p->part_offset) &&
        attempt(p, recover_NTFS(d, bs, sizeof(bs), p, verbose, 1))) {
      // A successful recovery may place the volume elsewhere on the disk. Only a start of 0 fits
      // the single whole-disk entry; otherwise the result is dropped and the search goes on.
      if (p->part_offset == 0)
        return true;
      clean(p);
    }
  }
  // ext: the superblock copies of block group 3 for block sizes 1, 2 and 4 KiB.
  static const uint64_t ext_places[] = {25166848, 100663296, 402653184};
  uint8_t sb[1024];
  // The places follow from 8 × block size blocks per group: 3 × 8192 + 1 blocks of 1 KiB is
  // 25166848, 3 × 16384 of 2 KiB is 100663296, and 3 × 32768 of 4 KiB is 402653184. The extra
  // block exists only with 1 KiB blocks, where the first superblock is in block 1.
  for (uint64_t place : ext_places) {
    // A disk too small for this place fails the read, which is no reason to stop.
    if (!disk_read_exact(d, sb, sizeof(sb), place))
      continue;
    // Offset 90 holds the number of the group the copy belongs to. A 0 there marks a primary
    // superblock, which is not a backup of a volume starting at 0.
    if (read_le16(sb, 90) == 0 || read_le16(sb, 56) != 0xEF53)
      continue;
    p->part_offset = place;
    if (attempt(p, recover_EXT2(d, sb, sizeof(sb), p, verbose))) {
      if (p->part_offset == 0)
        return true;
      clean(p);
    }
  }
  p->part_offset = 0;
  return false;
}

// The order decides between competing signatures: the superblocks at 1 KiB are tried before sector
// 1, and the boot sector comes third. A volume with both a valid ext superblock and a boot
// signature is therefore taken as ext.
bool probe_start(disk *d, partition *p, int verbose) {
  std::vector<uint8_t> head(PROBE_HEAD, 0);
  // A short read is accepted here, unlike in the later steps, so a very small disk can still be
  // recognised. Steps 1 and 0 compare len with their own minimum; a read error becomes length 0
  // and makes both return -1.
  const int got = d->pread(d, head.data(), (unsigned)head.size(), p->part_offset);
  const size_t len = got > 0 ? (size_t)got : 0;
  if (len == PROBE_HEAD && search_type_2(d, head.data(), len, p, verbose) == 1)
    return true;
  if (search_type_1(d, head.data(), len, p, verbose) == 1)
    return true;
  if (search_type_0(d, head.data(), len, p, verbose) == 1)
    return true;
  if (search_type_8(d, p, verbose) == 1 || search_type_16(d, p, verbose) == 1)
    return true;
  std::vector<uint8_t> iso(1024, 0);
  // The step also hands back the 1024 bytes at 32 KiB, where ISO 9660 has its first volume
  // descriptor. ISO is tried only on result 0, because -1 means that the read failed and iso was
  // never filled.
  const int iso_step = search_type_64(d, p, verbose, iso.data());
  if (iso_step == 1)
    return true;
  if (iso_step == 0 && attempt(p, recover_ISO(d, iso.data(), iso.size(), p, verbose)))
    return true;
  if (search_type_128(d, p, verbose) == 1 || search_type_2048(d, p, verbose) == 1)
    return true;
  return probe_backups(d, p, verbose);
}

list_part *read_none(disk *d, int verbose, int) {
  partition *p = new_partition(&arch_none);
  p->part_offset = 0;
  p->part_size = d->disk_size;
  bool found = probe_md_end(d, p, verbose);
  if (!found) {
    // The md probe may have changed the record, so the search from the start begins with a fresh
    // one at offset 0.
    clean(p);
    p->part_offset = 0;
    found = probe_start(d, p, verbose);
  }
  // A disk that nothing recognised still yields an entry, just without a kind.
  if (!found)
    clean(p);
  p->part_offset = 0;
  p->part_size = d->disk_size;
  p->order = 255;
  p->status = STATUS_PRIM;
  // Messages queued while probing are dropped, leaving those of the check below and the partition
  // line.
  msg_buffer_reset();
  arch_none.check_part(d, verbose, p, 0); // refreshes the texts from the structure at offset 0 when intact
  p->part_offset = 0;                     // a test may set an extent of its own (HPFS does); the record
  p->part_size = d->disk_size;            // stays the whole disk
  char line[200];
  msg_buffer_add("%s\n", partition_line(p, d, line));
  return insert_partition(nullptr, p, 0, nullptr);
}

// Nothing is ever written: a read-only run counts as success, a real write is refused with -1.
int write_none(disk *, const list_part *, int ro, int) { return ro ? 0 : -1; }
list_part *order_none(const disk *, list_part *list) { return list; }

int geometry_none(const uint8_t *b, int, disk_geometry *g) {
  const unsigned spt = read_le16(b, 24), heads = read_le16(b, 26), bps = read_le16(b, 11);
  // The values come from the boot sector's parameter block, so b must hold at least 512 bytes. All
  // of them must be plausible before any is stored; otherwise g keeps what it had. A sector size
  // of 2048 passes, 520 does not. The return value is 0 either way.
  if (b[510] == 0x55 && b[511] == 0xAA && spt >= 1 && spt <= 63 && heads >= 1 && heads <= 255 && bps != 0 &&
      bps % 512 == 0) {
    g->sectors = spt;
    g->heads = heads;
    g->bytes_per_sector = bps;
  }
  return 0;
}

int check_none(disk *d, int verbose, partition *p, int) { return check_part_by_kind(d, verbose, p); }
void status_none(const disk *, partition *) {}
int structure_none(const list_part *) { return 0; }
unsigned code_none(const partition *p) { return (unsigned)p->upart_type; }
int set_code_none(partition *p, unsigned code) {
  p->upart_type = (int)code;
  return 0;
}
void init_structure_none(const disk *, list_part *list, int) {
  for (list_part *e = list; e != nullptr; e = e->next)
    e->part->status = STATUS_PRIM;
}
const char *name_none(const partition *p) { return upart_type_name(p->upart_type); }
int known_none(const partition *) { return 1; }

} // namespace

// ---- probe steps -------------------------------------------------------------------------------------

int search_type_0(disk *d, const uint8_t *buf, size_t len, partition *p, int verbose) {
  // This and the other steps return 1 when a file system was recovered into p, 0 when nothing
  // matched, and -1 when there were too few bytes to look at.
  log_step(d, p, verbose, "search_type_0");
  if (len < 512)
    return -1;
  // The swap signature fills the last 10 bytes of the first memory page: 4096 - 10 = 4086 and 8192
  // - 10 = 8182. The length tests come first, so a shorter buffer is not read past its end.
  if ((len >= 4096 && std::memcmp(buf + 4086, "SWAP", 4) == 0) ||
      (len >= 8192 && std::memcmp(buf + 8182, "SWAP", 4) == 0)) {
    if (attempt(p, recover_Linux_SWAP(d, buf, len, p, verbose)))
      return 1;
  }
  if (buf[0] == 'H' && buf[1] == 'M' && attempt(p, recover_LVM(d, buf, len, p, verbose)))
    return 1;
  // Several file systems share this boot signature, so it only opens the group; the recover calls
  // tell them apart, in this order, each starting from a cleaned record.
  if (buf[510] == 0x55 && buf[511] == 0xAA) {
    if (attempt(p, recover_FAT(d, buf, len, p, verbose, 0)) || attempt(p, recover_exFAT(d, buf, len, p, verbose, 0)) ||
        attempt(p, recover_HPFS(d, buf, len, p, verbose)))
      return 1;
    if (test_OS2MB(d, buf, len, p, verbose) == 0 && attempt(p, recover_OS2MB(d, buf, len, p, verbose)))
      return 1;
    if (attempt(p, recover_NTFS(d, buf, len, p, verbose, 0)))
      return 1;
  }
  if (std::memcmp(buf, "Nw_PaRtItIoN", 12) == 0 && attempt(p, recover_netware(d, buf, len, p, verbose)))
    return 1;
  if (std::memcmp(buf, "XFSB", 4) == 0 && attempt(p, recover_xfs(d, buf, len, p, verbose)))
    return 1;
  if (std::memcmp(buf, "FATX", 4) == 0 && attempt(p, recover_FATX(d, buf, len, p, verbose)))
    return 1;
  if (std::memcmp(buf, "LUKS\xBA\xBE", 6) == 0 && attempt(p, recover_LUKS(d, buf, len, p, verbose)))
    return 1;
  if (read_le32(buf, 4) == 1 && md_magic_at(buf) && len >= 4096) {
    // md 1.1: the superblock is at the start; its recorded offset says where the device starts.
    const uint64_t own = md_u64(buf, 144) * 512;
    // A superblock that claims to lie further in than the current offset would put the device
    // start below 0. With p at offset 0, only a recorded offset of 0 passes.
    if (own <= p->part_offset && attempt(p, recover_MD(d, buf, len, p, verbose))) {
      p->part_offset -= own;
      return 1;
    }
  }
  if (std::memcmp(buf, "WBFS", 4) == 0 && attempt(p, recover_WBFS(d, buf, len, p, verbose)))
    return 1;
  if (read_le32(buf, 0) == 0x28CD3D45 && attempt(p, recover_cramfs(d, buf, len, p, verbose)))
    return 1;
  return 0;
}

int search_type_1(disk *d, const uint8_t *head, size_t len, partition *p, int verbose) {
  log_step(d, p, verbose, "search_type_1");
  if (len < 1024)
    return -1;
  // All offsets below count from sector 1, so 504 here is byte 1016 of the disk.
  const uint8_t *buf = head + 512;
  const size_t n = len - 512;
  if (read_le32(buf, 0) == 0x82564557 && read_le32(buf, 132) == 0x82564557 &&
      attempt(p, recover_BSD(d, buf, n, p, verbose)))
    return 1;
  if (read_le32(buf, 32) == 0x42465331 && read_le32(buf, 68) == 0xDD121031 && read_le32(buf, 112) == 0x15B6830E &&
      attempt(p, recover_BeFS(d, buf, n, p, verbose)))
    return 1;
  if (read_le32(buf, 0) == 0x28CD3D45 && attempt(p, recover_cramfs(d, buf, n, p, verbose)))
    return 1;
  // The magic is tried in both byte orders, as the volume may come from a machine of either kind.
  if ((read_le32(buf, 504) == 0xFD187E20 || read_be32(buf, 504) == 0xFD187E20) &&
      attempt(p, recover_sysv(d, buf, n, p, verbose)))
    return 1;
  if (std::memcmp(buf + 24, "LVM2 001", 8) == 0 && attempt(p, recover_LVM2(d, buf, n, p, verbose)))
    return 1;
  if (read_le32(buf, 12) == 0x600DDEEE && attempt(p, recover_sun_i386(d, buf, n, p, verbose)))
    return 1;
  return 0;
}

int search_type_2(disk *d, const uint8_t *head, size_t len, partition *p, int verbose) {
  log_step(d, p, verbose, "search_type_2");
  if (len < 2048)
    return -1;
  const uint8_t *buf = head + 1024;
  const size_t n = len - 1024;
  // Offset 56 in the superblock is byte 1080 of the disk.
  if (read_le16(buf, 56) == 0xEF53 && attempt(p, recover_EXT2(d, buf, n, p, verbose)))
    return 1;
  if (buf[0] == 'B' && buf[1] == 'D' && attempt(p, recover_HFS(d, buf, n, p, verbose)))
    return 1;
  // Only the version is compared here, so the real decision rests with recover_HFSP.
  const unsigned version = read_be16(buf, 2);
  if ((version == 4 || version == 5) && attempt(p, recover_HFSP(d, buf, n, p, verbose)))
    return 1;
  return 0;
}

int search_type_8(disk *d, partition *p, int verbose) {
  log_step(d, p, verbose, "search_type_8");
  std::vector<uint8_t> buf(4096);
  if (!disk_read_exact(d, buf.data(), buf.size(), p->part_offset + 4096))
    return -1;
  if (md_magic_at(buf.data()) && md_u32(buf.data(), 4) == 1) {
    // md 1.2: the superblock is 4 KiB (8 sectors) into the device.
    const uint64_t own = md_u64(buf.data(), 144);
    // The bound keeps the new offset from going below 0. For p at 0, an own of 8 gives 0 + 4096 -
    // 4096 = 0, the normal case, while 9 is rejected.
    if (own <= 8 + p->part_offset / 512 && attempt(p, recover_MD(d, buf.data(), buf.size(), p, verbose))) {
      p->part_offset = p->part_offset + 4096 - own * 512;
      return 1;
    }
  }
  return 0;
}

int search_type_16(disk *d, partition *p, int verbose) {
  log_step(d, p, verbose, "search_type_16");
  std::vector<uint8_t> buf(1536);
  if (!disk_read_exact(d, buf.data(), buf.size(), p->part_offset + 8192))
    return -1;
  // The UFS magic is at byte 8192 + 1372 = 9564. Both of its values are compared in both byte
  // orders.
  const uint32_t le = read_le32(buf.data(), 1372), be = read_be32(buf.data(), 1372);
  if ((le == 0x011954 || le == 0x19540119 || be == 0x011954 || be == 0x19540119) &&
      attempt(p, recover_ufs(d, buf.data(), buf.size(), p, verbose)))
    return 1;
  if (read_le32(buf.data(), 0) == 0xB007B10C && read_le32(buf.data(), 4) == 757 &&
      attempt(p, recover_ZFS(d, buf.data(), buf.size(), p, verbose)))
    return 1;
  return 0;
}

int search_type_64(disk *d, partition *p, int verbose, uint8_t *iso_buf) {
  log_step(d, p, verbose, "search_type_64");
  std::vector<uint8_t> buf(1536);
  if (!disk_read_exact(d, buf.data(), buf.size(), p->part_offset + 32256))
    return -1;
  // The copy is made before the JFS test, so the caller can try ISO when JFS does not match.
  // iso_buf must have room for 1024 bytes.
  if (iso_buf != nullptr)
    std::memcpy(iso_buf, buf.data() + 512, 1024);
  if (std::memcmp(buf.data() + 512, "JFS1", 4) == 0 && attempt(p, recover_JFS(d, buf.data() + 512, 1024, p, verbose)))
    return 1;
  return 0;
}

int search_type_128(disk *d, partition *p, int verbose) {
  log_step(d, p, verbose, "search_type_128");
  std::vector<uint8_t> buf(5632);
  if (!disk_read_exact(d, buf.data(), buf.size(), p->part_offset + 64512))
    return -1;
  // The read starts 1024 bytes early: 64512 + 1024 = 65536, so sb is at 64 KiB and 4608 bytes
  // remain from there.
  const uint8_t *sb = buf.data() + 1024;
  const size_t n = buf.size() - 1024;
  if ((std::memcmp(sb + 52, "ReIs", 4) == 0 || std::memcmp(sb, "ReIsEr4", 7) == 0) &&
      attempt(p, recover_rfs(d, sb, n, p, verbose)))
    return 1;
  const uint32_t le = read_le32(sb, 1372), be = read_be32(sb, 1372);
  if ((le == 0x19540119 || be == 0x19540119) && attempt(p, recover_ufs(d, sb, n, p, verbose)))
    return 1;
  if (std::memcmp(sb + 64, "_BHRfS_M", 8) == 0 && attempt(p, recover_btrfs(d, sb, n, p, verbose)))
    return 1;
  if (read_be32(sb, 0) == 0x01161970 && read_be32(sb, 16) == 100 && attempt(p, recover_gfs2(d, sb, n, p, verbose)))
    return 1;
  return 0;
}

int search_type_2048(disk *d, partition *p, int verbose) {
  log_step(d, p, verbose, "search_type_2048");
  std::vector<uint8_t> buf(1024);
  if (!disk_read_exact(d, buf.data(), buf.size(), p->part_offset + 1024 * 1024))
    return -1;
  if (read_le32(buf.data(), 0) == 0xC001D00D && attempt(p, recover_VMFS(d, buf.data(), buf.size(), p, verbose)))
    return 1;
  return 0;
}

// The entries are positional and must keep the order of arch_ops; status_none fills two
// neighbouring slots because the single entry has no other status to switch to.
const arch_ops arch_none = {
    "None", "partition_none", nullptr, read_none, write_none, order_none, geometry_none, check_none, nullptr,
    status_none, status_none, structure_none, code_none, set_code_none, init_structure_none, nullptr, name_none,
    known_none,
};
