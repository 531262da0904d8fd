// The "Intel" table type: the PC master boot record and the chain of extended boot records behind
// an extended partition.
//
// Every used entry becomes a partition; its CHS fields are cross-checked against its LBA fields and
// the disk geometry, and its file system is checked according to its system indicator. Findings go
// to the message line buffer as readable lines; none of them drops a partition.
#include <cinttypes>
#include <cstring>
#include <vector>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"
#include "partition/partition.h"

namespace {

// Reads, checks, edits and writes PC partition tables through the operations gathered in
// arch_i386. read_part_i386 decodes the four primary entries, tests them as a group and passes the
// list to get_logical_i386, which follows the extended chain record by record. Both decode through
// i386_entry2partition, where decode_entry fills and grades the record and check_part_i386 then
// looks for the file system. Records hold absolute byte offsets, whereas entries hold sectors
// relative to a base: 0 for primary entries, the record's own sector for logical partitions, the
// extended partition's start for links. Reading and writing must agree on these bases.
constexpr unsigned MBR_TABLE = 446;     // first of the four 16-byte entries
constexpr unsigned MBR_SIZE = 512;      // the part of the sector the table uses
// Links count as well as logical partitions, so a chain with one of each per record stops after 16
// records. This also bounds the walk when the links on disk are damaged.
constexpr unsigned LOGICAL_LIMIT = 32;  // partitions the extended chain may add

// The fields of one 16-byte entry.
struct i386_entry {
  // The CHS numbers are kept as stored: heads and cylinders count from 0, sectors from 1.
  unsigned boot_ind;
  unsigned s_head, s_sect, s_cyl;
  unsigned sys_ind;
  unsigned e_head, e_sect, e_cyl;
  uint32_t first_sector;  // relative to the entry's base
  uint32_t sector_count;
};

i386_entry parse_entry(const uint8_t *e) {
  i386_entry r;
  r.boot_ind = e[0];
  r.s_head = e[1];
  r.s_sect = e[2] & 0x3F;
  // The cylinder has ten bits, the upper two of which sit above the sector number. Bytes 0xC1 and
  // 0xFF give sector 1 and cylinder 0x300 | 0xFF = 1023.
  r.s_cyl = e[3] | ((unsigned)(e[2] & 0xC0) << 2);
  r.sys_ind = e[4];
  r.e_head = e[5];
  r.e_sect = e[6] & 0x3F;
  r.e_cyl = e[7] | ((unsigned)(e[6] & 0xC0) << 2);
  r.first_sector = read_le32(e, 8);
  r.sector_count = read_le32(e, 12);
  return r;
}

// The three codes for a container are treated alike throughout: in reading, in chain walking and
// in set_type_code_i386, which refuses them.
bool is_extended(unsigned sys_ind) { return sys_ind == 0x05 || sys_ind == 0x0F || sys_ind == 0x85; }

// The caller must supply at least 512 bytes; this is why the sector buffers here are never smaller
// than MBR_SIZE.
bool has_endmark(const uint8_t *sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

// Codes without a row have no name: type_name_i386 then returns null and log_raw_entry prints the
// number instead.
const type_name_entry i386_type_names[] = {
    {0x00, "No partition"},
    {0x01, "FAT12"},
    {0x02, "XENIX root"},
    {0x03, "XENIX /usr"},
    {0x04, "FAT16 <32M"},
    {0x05, "extended"},
    {0x06, "FAT16 >32M"},
    {0x07, "HPFS - NTFS"},
    {0x09, "AIX data"},
    {0x0A, "OS/2 Boot Manager"},
    {0x0B, "FAT32"},
    {0x0C, "FAT32 LBA"},
    {0x0E, "FAT16 LBA"},
    {0x0F, "extended LBA"},
    {0x10, "OPUS"},
    {0x11, "hid. FAT12"},
    {0x12, "Compaq Diagnostics"},
    {0x14, "hid. FAT16 <32M"},
    {0x16, "hid. FAT16 >32M"},
    {0x17, "hid. HPFS/NTFS"},
    {0x18, "AST swap"},
    {0x19, "Willowtech Photon"},
    {0x1B, "hid. FAT32"},
    {0x1C, "hid. FAT32 LBA"},
    {0x1E, "hid. FAT16 LBA"},
    {0x20, "Willowsoft OFS1"},
    {0x24, "NEC MS-DOS 3.x"},
    {0x27, "Windows RE(store)"},
    {0x38, "Theos"},
    {0x3C, "PMagic recovery"},
    {0x40, "VENIX 80286"},
    {0x41, "PPC PReP Boot"},
    {0x42, "W2K Dynamic/SFS"},
    {0x50, "OnTrack DM RO"},
    {0x51, "OnTrack DM RW-NOVEL"},
    {0x52, "CP/M-Microport V/386"},
    {0x53, "OnTrack DM WO ???"},
    {0x54, "OnTrack DM DDO"},
    {0x55, "EZ-Drive"},
    {0x56, "GoldenBow VFeature"},
    {0x61, "SpeedStor"},
    {0x63, "Unixware, HURD, SCO"},
    {0x64, "NetWare 286"},
    {0x65, "NetWare 3.11+"},
    {0x67, "Novell"},
    {0x68, "Novell"},
    {0x69, "Novell"},
    {0x70, "DiskSecure MB"},
    {0x75, "PC/IX"},
    {0x80, "Minix v1.1-1.4a"},
    {0x81, "Minix / old Linux"},
    {0x82, "Linux Swap"},
    {0x83, "Linux"},
    {0x85, "Linux extended"},
    {0x86, "NT FAT16 V/S set"},
    {0x87, "HPFS FT mirror-V/S set"},
    {0x8E, "Linux LVM"},
    {0x93, "Amoeba"},
    {0x94, "Amoeba bad block"},
    {0xA0, "NoteBIOS save2disk"},
    {0xA5, "FreeBSD"},
    {0xA6, "OpenBSD"},
    {0xA8, "Darwin UFS"},
    {0xA9, "NetBSD"},
    {0xAB, "Darwin boot"},
    {0xAF, "HFS"},
    {0xB7, "BSDI"},
    {0xB8, "BSDI swap"},
    {0xBC, "Acronis"},
    {0xBE, "Solaris boot"},
    {0xBF, "Solaris"},
    {0xC1, "secured FAT12"},
    {0xC4, "secured FAT16"},
    {0xC6, "sec. Huge-bad FAT16"},
    {0xC7, "Syrinx Boot-bad NTFS"},
    {0xD8, "CP/M-86"},
    {0xDB, "CP/M"},
    {0xDE, "Dell Utility"},
    {0xE1, "SpeedStor FAT12 ext"},
    {0xE3, "DOS RO"},
    {0xE4, "SpeedStor FAT16 ext"},
    {0xEB, "BeFS"},
    {0xEE, "EFI GPT"},
    {0xEF, "EFI (FAT-12/16/32)"},
    {0xF0, "Linux/PA-RISC boot"},
    {0xF1, "Storage Dimensions"},
    {0xF2, "DOS secondary"},
    {0xF4, "SpeedStor"},
    {0xFB, "VMFS"},
    {0xFD, "Linux RAID"},
    {0xFE, "LANstep"},
    {0xFF, "Xenix bad block"},
};
// Catches a row lost or added by accident; adjust the count when changing the table deliberately.
static_assert(sizeof(i386_type_names) / sizeof(i386_type_names[0]) == 92, "92 system-indicator names");

const char *i386_code_name(unsigned code) { return name_of_code(i386_type_names, code); }

const char *type_name_i386(const partition *p) { return i386_code_name(p->part_type_i386); }
unsigned type_code_i386(const partition *p) { return p->part_type_i386; }

// Text added after the partition line for an entry's error code; empty for 0.
const char *errmsg_i386_entry2partition(int code) {
  // The numbers are those decode_entry stores in error_code, so both places have to change
  // together. Each text begins with a newline and thus appears on its own line below the partition
  // it concerns.
  switch (code) {
  case 0: return "";
  case 1: return "\nWarning: Bad starting sector (CHS and LBA don't match)";
  case 2: return "\nWarning: Bad ending sector (CHS and LBA don't match)";
  case 3: return "\nWarning: Bad starting head (CHS and LBA don't match)";
  case 4: return "\nWarning: Bad ending head (CHS and LBA don't match)";
  case 5: return "\nPartition end < start !";
  case 6: return "\nBad relative sector.";
  case 7: return "\nWarning: Bad starting cylinder (CHS and LBA don't match)";
  case 8: return "\nWarning: Bad ending cylinder (CHS and LBA don't match)";
  case 9: return "\nBad sector count.";
  default:
    log_msg(LOG_CRITICAL, "errmsg_i386_entry2partition: unhandled error\n");
    return "";
  }
}

// The partition line followed by the error text of its entry.
void buffer_line_with_error(const partition *p, const disk *d) {
  char line[200];
  msg_buffer_add("%s%s\n", partition_line(p, d, line), errmsg_i386_entry2partition(p->error_code));
}

// Prints the entry as stored, so the first sector is relative to the entry's base and can differ
// from the offset in the partition record. The fallback for an unnamed type is padded to the width
// of the name column.
void log_raw_entry(const uint8_t *e) {
  const i386_entry r = parse_entry(e);
  if (const char *name = i386_code_name(r.sys_ind))
    log_msg(LOG_INFO, " %-20s ", name);
  else
    log_msg(LOG_INFO, " Sys=%02X               ", r.sys_ind);
  log_msg(LOG_INFO, "%4u %3u %2u %4u %3u %2u %10lu %10lu\n", r.s_cyl, r.s_head, r.s_sect, r.e_cyl, r.e_head, r.e_sect,
          (unsigned long)r.first_sector, (unsigned long)r.sector_count);
}

// Runs a recogniser without letting it change what the table entry says about the partition:
// a recogniser that rejects a candidate resets the record, but the entry's place, type code,
// status and number still describe it.
struct entry_fields {
  // The error code belongs to this set because decode_entry has graded the entry before the
  // recognisers run, and buffer_line_with_error prints it after them.
  uint64_t part_offset, part_size;
  uint32_t part_type_i386;
  int status, error_code;
  uint32_t order;
  uint8_t part_guid[16], part_type_gpt[16];
  char part_label[128];
  const arch_ops *arch;

  explicit entry_fields(const partition *p)
      : part_offset(p->part_offset), part_size(p->part_size), part_type_i386(p->part_type_i386), status(p->status),
        error_code(p->error_code), order(p->order), arch(p->arch) {
    std::memcpy(part_guid, p->part_guid, 16);
    std::memcpy(part_type_gpt, p->part_type_gpt, 16);
    std::memcpy(part_label, p->part_label, sizeof(part_label));
  }
  void restore(partition *p) const {
    p->part_offset = part_offset;
    p->part_size = part_size;
    p->part_type_i386 = part_type_i386;
    p->status = status;
    p->error_code = error_code;
    p->order = order;
    p->arch = arch;
    std::memcpy(p->part_guid, part_guid, 16);
    std::memcpy(p->part_type_gpt, part_type_gpt, 16);
    std::memcpy(p->part_label, part_label, sizeof(part_label));
  }
};

// Returns 0 when a recogniser accepts the partition or when its type has no test, and the last
// recogniser's non-zero result otherwise. Where two recognisers share a type, the second runs only
// if the first rejects. i386_entry2partition ignores the result, so a failure is reported and the
// partition stays listed.
int check_part_i386(disk *d, int verbose, partition *p, int) {
  const entry_fields kept(p);
  int ret = 0;
  const char *failure = nullptr;
  switch (p->part_type_i386) {
  case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:
  case 0x11: case 0x14: case 0x16: case 0x1B: case 0x1C: case 0x1E:
    ret = test_FAT(d, p, verbose);
    failure = "Invalid FAT boot sector\n";
    break;
  case 0x07: case 0x17:
    // NTFS and exFAT share these type codes, so the code alone cannot tell which one to expect.
    ret = check_NTFS(d, p, verbose);
    if (ret != 0)
      ret = check_exFAT(d, p, verbose);
    failure = "Invalid NTFS or EXFAT boot\n";
    break;
  case 0x82:
    // No failure text is set for this type and a few others; report_failed_check then gets null
    // and adds just the partition line.
    ret = check_Linux_SWAP(d, p, verbose);
    break;
  case 0x83:
    ret = check_linux(d, p, verbose);
    failure = "No ext2, JFS, Reiser, cramfs or XFS marker\n";
    break;
  case 0x8E:
    ret = check_LVM(d, p, verbose);
    if (ret != 0)
      ret = check_LVM2(d, p, verbose);
    failure = "No LVM or LVM2 structure\n";
    break;
  case 0xA5:
    ret = check_BSD(d, p, verbose, 8);
    failure = "Invalid BSD disklabel\n";
    break;
  case 0xA6:
    ret = check_BSD(d, p, verbose, 16);
    break;
  case 0xA9:
    ret = check_BSD(d, p, verbose, 8);
    break;
  case 0xAF:
    ret = check_HFS(d, p, verbose);
    if (ret != 0)
      ret = check_HFSP(d, p, verbose);
    failure = "No HFS or HFS+ structure\n";
    break;
  case 0xBF:
    ret = check_sun_i386(d, p, verbose);
    break;
  case 0xEB:
    ret = check_BeFS(d, p, verbose);
    break;
  case 0xFD:
    ret = check_MD(d, p, verbose);
    failure = "Invalid RAID superblock\n";
    break;
  // These pass without a test or a log line. Nothing has touched the record at this point, so
  // there is nothing to restore. For the extended types the contents are examined by
  // get_logical_i386.
  case 0x05: case 0x0F: case 0x65: case 0x85:
    return 0;
  default:
    if (verbose > 0)
      log_msg(LOG_WARNING, "check_part_i386 %u type %02X: no test\n", p->order, p->part_type_i386);
    return 0;
  }
  // Comes before the report so that the failure lines show the offset, size and type from the
  // table.
  kept.restore(p);
  if (ret != 0)
    report_failed_check(p, d, "i386", p->part_type_i386, failure);
  return ret;
}

// Geometry divisors that are never 0, so that a disk without geometry cannot divide by zero.
uint64_t nonzero(uint32_t v) { return v != 0 ? v : 1; }

// Fills the partition from an entry and cross-checks it; kind 1 = primary entry, else the status.
void decode_entry(const uint8_t *raw, const disk *d, partition *p, uint64_t base, int kind, unsigned order) {
  const i386_entry e = parse_entry(raw);
  const uint64_t ss = d->sector_size ? d->sector_size : 512;
  // The reset comes first because it clears the type, size and status set below; it leaves the old
  // part_offset, which is overwritten here as well.
  reset_partition(p, &arch_i386);
  p->part_type_i386 = e.sys_ind;
  // Widened before multiplying, as a 32-bit sector number times the sector size does not fit in 32
  // bits. With base 32256 and first_sector 63 at 512 bytes, the result is 32256 + 32256 = 64512.
  p->part_offset = base + (uint64_t)e.first_sector * ss;
  p->order = order;
  p->part_size = (uint64_t)e.sector_count * ss;
  // Primary entries get their status from the type and boot byte, and any boot byte other than 0
  // counts as bootable. For entries of the extended chain the caller already knows the status and
  // passes it as kind.
  if (kind == 1) {
    if (is_extended(e.sys_ind))
      p->status = STATUS_EXT;
    else
      p->status = e.boot_ind != 0 ? STATUS_PRIM_BOOT : STATUS_PRIM;
  } else {
    p->status = kind;
  }

  const uint32_t cylinders = d->geometry.cylinders;
  const uint64_t heads = nonzero(d->geometry.heads);
  const uint64_t sectors = nonzero(d->geometry.sectors);
  // Range checks of the CHS fields against the disk geometry. The first one that fails decides the
  // code, so a later fault of the same entry is not recorded. Sector numbers start at 1, which
  // makes 0 invalid; heads and cylinders start at 0, so they must stay below their counts.
  if (e.s_sect == 0 || e.s_sect > sectors)
    p->error_code = 1;
  else if (e.e_sect == 0 || e.e_sect > sectors)
    p->error_code = 2;
  else if (e.s_head >= heads)
    p->error_code = 3;
  else if (e.s_cyl >= cylinders)
    p->error_code = 7;
  else if (e.e_head >= heads)
    p->error_code = 4;
  else if (e.e_cyl >= cylinders)
    p->error_code = 8;

  // Start: beyond cylinder 1023 the CHS fields can only hold 1023 or the cylinder modulo 1024.
  const int64_t first = (int64_t)(p->part_offset / ss);
  // Standard CHS to sector conversion: with 255 heads and 63 sectors, cylinder 0, head 1, sector 1
  // gives (0 * 255 + 1) * 63 + 1 - 1 = 63.
  const int64_t chs_first = ((int64_t)e.s_cyl * (int64_t)heads + e.s_head) * (int64_t)sectors + e.s_sect - 1;
  const uint64_t c_first = (uint64_t)first / sectors / heads;
  bool bad_start;
  // Example: a start in cylinder 1500 is accepted with 1023 or with 1500 % 1024 = 476 in the
  // field. Head and sector are not compared in this range; below it the whole address must match.
  if (c_first > 1023)
    bad_start = e.s_cyl != 1023 && e.s_cyl != c_first % 1024;
  else
    bad_start = chs_first != first;
  // The mismatch is logged in any case, but it becomes the entry's error code only when no range
  // check has claimed it.
  if (bad_start) {
    log_msg(LOG_ERROR, "BAD_RS LBA=%lu %lu\n", (unsigned long)first, (unsigned long)chs_first);
    if (p->error_code == 0)
      p->error_code = 6;
  }

  // End: the same on the last sector of the partition.
  const int64_t last = first + (int64_t)(p->part_size / ss) - 1;
  const int64_t chs_last = ((int64_t)e.e_cyl * (int64_t)heads + e.e_head) * (int64_t)sectors + e.e_sect - 1;
  bool bad_end;
  if (last < 0) {
    bad_end = true;
  } else {
    const uint64_t c_last = (uint64_t)last / sectors / heads;
    if (c_last > 1023)
      bad_end = e.e_cyl != 1023 && e.e_cyl != c_last % 1024;
    else
      bad_end = chs_last != last;
  }
  // Lowest priority: a wrong end is recorded only if neither the ranges nor the start were at
  // fault.
  if (bad_end && p->error_code == 0)
    p->error_code = 9;
}

// Entry decoding followed by the file-system check of the partition's type.
void i386_entry2partition(disk *d, uint64_t base, partition *p, const uint8_t *raw, int kind, unsigned order,
                          int verbose, int save_header) {
  // Decoding must come first, since the check goes by the type, offset and size that it fills in.
  decode_entry(raw, d, p, base, kind, order);
  p->arch->check_part(d, verbose, p, save_header);
}

// Checks of the primary table as a whole.
void test_MBR_data(const list_part *list) {
  // Called before the logical partitions join the list, so the statuses handled here are the ones
  // decode_entry gives primary entries; anything else reaches the default branch. An empty list
  // still yields the message that nothing is bootable.
  unsigned fat_primaries = 0, extended = 0, bootable = 0;
  for (const list_part *e = list; e != nullptr; e = e->next) {
    const partition *p = e->part;
    switch (p->status) {
    case STATUS_PRIM_BOOT:
      bootable++;
      // A bootable partition is a primary one too and has to be counted among the FAT primaries.
      [[fallthrough]];
    case STATUS_PRIM:
      if (p->part_type_i386 == 0x01 || p->part_type_i386 == 0x04 || p->part_type_i386 == 0x06)
        fat_primaries++;
      break;
    case STATUS_EXT:
      extended++;
      break;
    default:
      log_msg(LOG_CRITICAL, "test_MBR_data: severe error\n");
      break;
    }
  }
  if (fat_primaries >= 2)
    msg_buffer_add("Partition Table contains two or more Primary DOS FAT partitions\n");
  if (extended >= 2)
    msg_buffer_add("Partition Table may contain only one Extended partition\n");
  if (bootable == 0)
    msg_buffer_add("No partition is bootable\n");
  else if (bootable >= 2)
    msg_buffer_add("Only one partition must be bootable\n");
}

// Ranges are half-open, so neighbours that touch do not overlap: bytes 0 to 99 and a partition
// starting at 100 fail the second comparison.
bool overlaps(const partition *a, const partition *b) {
  return a->part_offset < b->part_offset + b->part_size && b->part_offset < a->part_offset + a->part_size;
}

// Relies on insert_partition keeping the list in offset order, which lets it compare just direct
// neighbours. A long partition covering two others is therefore reported against the first of
// them, not against both.
void test_space(const list_part *list, const disk *d) {
  for (const list_part *e = list; e != nullptr && e->next != nullptr; e = e->next) {
    if (overlaps(e->part, e->next->part)) {
      msg_buffer_add("Space conflict between the following two partitions\n");
      buffer_partition_line(e->part, d);
      buffer_partition_line(e->next->part, d);
    }
  }
}

// Offset of the last byte, not the one after it, so comparisons with it use <= for containment.
// With size 0 it lies one byte before the start.
uint64_t end_of(const partition *p) { return p->part_offset + p->part_size - 1; }

// Walks the chain of extended boot records behind the first extended partition of the list.
list_part *get_logical_i386(disk *d, list_part *list, int verbose, int save_header) {
  // Only the first extended partition in the list is followed. The pointer stays usable while
  // entries are added, as the loop below frees nothing but rejected duplicates.
  const partition *container = nullptr;
  for (const list_part *e = list; e != nullptr; e = e->next)
    if (e->part->status == STATUS_EXT) {
      container = e->part;
      break;
    }
  if (container == nullptr)
    return list;
  const uint64_t c_start = container->part_offset;
  const uint64_t c_end = end_of(container);
  const partition *link = container;
  unsigned added = 0;
  unsigned order_no = 5;
  uint8_t sector[MBR_SIZE];
  // Ends when a record has no usable link, when the limit is reached, or when a link points to
  // offset 0, which would read the primary table again as part of the chain.
  while (link != nullptr && link->part_offset != 0 && added < LOGICAL_LIMIT) {
    // A read error or an absent end mark ends the walk but keeps the partitions found so far.
    if (d->pread(d, sector, MBR_SIZE, link->part_offset) != (int)MBR_SIZE)
      break;
    if (!has_endmark(sector)) {
      msg_buffer_add("\ntest_logical: \nPartition sector doesn't have the endmark 0xAA55\n");
      break;
    }
    // The four entries are gone through twice. This pass only counts kinds, so that the warnings
    // about the record as a whole come before the lines of its partitions; the second pass builds
    // the partitions.
    unsigned boot = 0, links = 0, multiboot = 0, hidden = 0, data = 0;
    for (unsigned i = 0; i < 4; i++) {
      const uint8_t *raw = sector + MBR_TABLE + 16 * i;
      const unsigned sys = raw[4];
      if (raw[0] == 0x80)
        boot++;
      if (is_extended(sys))
        links++;
      else if (sys == 0x0A)
        multiboot++;
      else if (sys == 0x14 || sys == 0x16 || sys == 0x17)
        hidden++;
      else if (sys != 0)
        data++;
    }
    if (hidden > 0)
      msg_buffer_add("Partition must not be hidden\n");
    if (multiboot > 0)
      msg_buffer_add("Multiboot must be a primary partition, not a logical\n");
    if (links > 1)
      msg_buffer_add("A logical partition must not have more than one link to another logical partition\n");
    if (data > 1)
      msg_buffer_add("A logical partition must contain only one partition\n");
    if (boot > 0)
      msg_buffer_add("Logical partition must not be bootable\n");

    // Taken once per record, as it is the base for the logical partitions described in this
    // sector.
    const uint64_t link_offset = link->part_offset;
    const partition *next_link = nullptr;
    for (unsigned i = 0; i < 4 && added < LOGICAL_LIMIT; i++) {
      const uint8_t *raw = sector + MBR_TABLE + 16 * i;
      const unsigned sys = raw[4];
      if (sys == 0)
        continue;
      if (verbose > 1)
        log_raw_entry(raw);
      partition *p = new_partition(&arch_i386);
      if (is_extended(sys)) {
        // Links count from the start of the extended partition, logical partitions from their own
        // record. With the extended partition at sector 2048, a link of 10240 leads to sector
        // 12288, and a logical partition of 63 in that record starts at 12351. A link does not
        // advance order_no, so it shows the number the next logical partition will get.
        i386_entry2partition(d, c_start, p, raw, STATUS_EXT_IN_EXT, order_no, verbose, save_header);
        buffer_line_with_error(p, d);
        // The start must lie strictly behind the container's, whose first sector holds the first
        // record of the chain. An entry outside is reported but still goes into the list below.
        if (!(p->part_offset > c_start && end_of(p) <= c_end)) {
          msg_buffer_add("Must be in extended partition\n");
          buffer_partition_line(container, d);
          buffer_partition_line(p, d);
        } else {
          // Compares with the links found earlier; p itself is not in the list yet, so it cannot
          // match itself.
          for (const list_part *e = list; e != nullptr; e = e->next) {
            const partition *x = e->part;
            if (x->status != STATUS_EXT_IN_EXT)
              continue;
            const bool starts_inside = x->part_offset >= p->part_offset && x->part_offset <= end_of(p);
            const bool ends_inside =
                x->part_offset < p->part_offset && end_of(x) >= p->part_offset && end_of(x) <= end_of(p);
            if (starts_inside || ends_inside) {
              msg_buffer_add("Logical partition must be in its own extended partition\n");
              buffer_partition_line(x, d);
              buffer_partition_line(p, d);
            }
          }
        }
      } else {
        i386_entry2partition(d, link_offset, p, raw, STATUS_LOG, order_no++, verbose, save_header);
        buffer_line_with_error(p, d);
        // The same containment rule as for links, with its own message.
        if (!(p->part_offset > c_start) || end_of(p) > c_end) {
          msg_buffer_add("Space conflict between the following two partitions\n");
          buffer_partition_line(container, d);
          buffer_partition_line(p, d);
        }
      }
      int already = 0;
      list = insert_partition(list, p, 0, &already);
      // A link that leads back to one already listed is caught as a duplicate. It is freed and
      // never becomes next_link, so a chain that repeats such a link does not circle until the
      // limit.
      if (already) {
        free_partition(p);
        continue;
      }
      added++;
      // If a record holds several links, the last one inserted is followed.
      if (p->status == STATUS_EXT_IN_EXT)
        next_link = p;
    }
    link = next_link;
  }
  return list;
}

// Null means that the sector could not be read, that it has no end mark, or that no entry is used;
// detect_table_type takes all three as no Intel table. Once primary entries exist, trouble in the
// extended chain no longer turns the result into null.
list_part *read_part_i386(disk *d, int verbose, int save_header) {
  msg_buffer_reset();
  const unsigned ss = d->sector_size ? d->sector_size : 512;
  // The table uses the first 512 bytes; a smaller sector size still reads those.
  std::vector<uint8_t> sector(ss < MBR_SIZE ? MBR_SIZE : ss);
  if (d->pread(d, sector.data(), (unsigned)sector.size(), 0) != (int)sector.size()) {
    msg_buffer_add("\nPartition: Read error\n");
    return nullptr;
  }
  if (verbose > 1)
    log_msg(LOG_TRACE, "get_geometry_from_i386mbr\n");
  if (!has_endmark(sector.data())) {
    msg_buffer_add("\nPartition sector doesn't have the endmark 0xAA55\n");
    return nullptr;
  }
  list_part *list = nullptr;
  for (unsigned i = 0; i < 4; i++) {
    const uint8_t *raw = sector.data() + MBR_TABLE + 16 * i;
    // The type byte alone decides whether a slot is used; the other fields of a slot with type 0
    // are not looked at.
    if (raw[4] == 0)
      continue;
    partition *p = new_partition(&arch_i386);
    // Base 0 because primary entries count from the start of the disk. The order is the slot
    // number, so empty slots leave gaps.
    i386_entry2partition(d, 0, p, raw, is_extended(raw[4]) ? STATUS_EXT : 1, i + 1, verbose, save_header);
    if (verbose > 1)
      log_raw_entry(raw);
    buffer_line_with_error(p, d);
    int already = 0;
    list = insert_partition(list, p, 0, &already);
    if (already)
      free_partition(p);
  }
  // Both tests must run before the chain is walked: logical partitions lie inside the extended
  // one, so test_space would report them as conflicts and test_MBR_data has no case for them.
  test_MBR_data(list);
  test_space(list, d);
  return get_logical_i386(d, list, verbose, save_header);
}

// Geometry from the largest CHS end values of the used entries.
int get_geometry_from_i386mbr(const uint8_t *sector, int verbose, disk_geometry *g) {
  if (verbose > 1)
    log_msg(LOG_TRACE, "get_geometry_from_i386mbr\n");
  if (!has_endmark(sector))
    return 1;
  unsigned cylinders = 0, heads = 0, sectors = 0;
  for (unsigned i = 0; i < 4; i++) {
    const i386_entry e = parse_entry(sector + MBR_TABLE + 16 * i);
    if (e.sys_ind == 0)
      continue;
    // Cylinders and heads count from 0, so one is added to get a count; sectors count from 1. An
    // end of cylinder 1023, head 254, sector 63 gives 1024, 255 and 63.
    if (e.e_cyl + 1 > cylinders)
      cylinders = e.e_cyl + 1;
    if (e.e_head + 1 > heads)
      heads = e.e_head + 1;
    if (e.e_sect > sectors)
      sectors = e.e_sect;
  }
  g->cylinders = cylinders;
  g->heads = heads;
  g->sectors = sectors;
  // The values come from partition ends, which may stop in mid-cylinder, so only familiar
  // combinations are believed: 63 sectors with 255 heads pass, 63 with 100 do not.
  const bool usual = sectors == 32 || (sectors == 63 && (heads == 16 || heads == 32 || heads == 64 || heads == 128 ||
                                                          heads == 240 || heads == 255));
  if (usual) {
    log_msg(LOG_INFO, "Geometry from i386 MBR: head=%u sector=%u\n", heads, sectors);
  } else {
    // An unfamiliar result is logged unless there were no sectors at all, and then cleared, which
    // makes update_geometry use its 255/63 default.
    if (sectors != 0)
      log_msg(LOG_WARNING, "Geometry from i386 MBR: head=%u sector=%u\n", heads, sectors);
    *g = disk_geometry{};
  }
  return 0;
}

// ---- table editing: not used by the program's own paths, kept with their contracts ----------------

// CHS fields of a sector number; beyond what CHS can address, cylinder 1023 with the last head and
// sector (or all ones when the geometry is unknown).
void lba_to_chs(const disk *d, uint64_t lba, uint8_t *out) {
  const uint64_t heads = nonzero(d->geometry.heads);
  const uint64_t sectors = nonzero(d->geometry.sectors);
  // The inverse of the conversion in decode_entry: sector 63 with 255 heads and 63 sectors gives
  // cylinder 0, head 1, sector 1.
  uint64_t cyl = lba / sectors / heads;
  unsigned head = (unsigned)((lba / sectors) % heads);
  unsigned sect = (unsigned)(lba % sectors + 1);
  // Cylinder 1023 for anything that does not fit agrees with decode_entry, which accepts 1023 for
  // every start or end beyond it.
  if (cyl > 1023 || heads > 255 || sectors > 63) {
    cyl = 1023;
    head = heads > 255 ? 254 : (unsigned)heads - 1;
    sect = sectors > 63 ? 63 : (unsigned)sectors;
  }
  out[0] = (uint8_t)head;
  // Cylinder bits 8 and 9 move to bits 6 and 7 of the sector byte. Cylinder 1023 with sector 63
  // makes this byte 0x3F | 0xC0 = 0xFF and the next one 0xFF.
  out[1] = (uint8_t)((sect & 0x3F) | ((cyl >> 2) & 0xC0));
  out[2] = (uint8_t)cyl;
}

// The CHS fields describe the absolute position, the sector field the distance from base, which is
// how decode_entry reads them. base must not be above part_offset, because the subtraction is
// unsigned.
void encode_entry(const disk *d, const partition *p, uint64_t base, int bootable, uint8_t *out) {
  const uint64_t ss = d->sector_size ? d->sector_size : 512;
  std::memset(out, 0, 16);
  out[0] = bootable ? 0x80 : 0x00;
  const uint64_t first = p->part_offset / ss;
  const uint64_t count = p->part_size / ss;
  lba_to_chs(d, first, out + 1);
  out[4] = (uint8_t)p->part_type_i386;
  // The end is the last sector inside the partition; with a count of 0 the start is used again, so
  // the subtraction cannot go below it.
  lba_to_chs(d, count ? first + count - 1 : first, out + 5);
  write_le32(out, 8, (uint32_t)((p->part_offset - base) / ss));
  write_le32(out, 12, (uint32_t)count);
}

// The statuses that take one of the four slots in the primary table; writing, numbering and the
// structure test share this definition.
bool is_primary_status(int s) { return s == STATUS_PRIM || s == STATUS_PRIM_BOOT || s == STATUS_EXT; }

// Writes the primary table (boot code kept) and the extended chain: the first logical partition's
// record sits at the start of the extended partition, each later one in the sector before its
// logical partition.
int write_part_i386(disk *d, const list_part *list, int ro, int) {
  // A read-only call reports success without touching the disk.
  if (ro)
    return 0;
  const uint32_t ss = d->sector_size ? d->sector_size : 512;
  std::vector<uint8_t> mbr(ss < MBR_SIZE ? MBR_SIZE : ss);
  // If the sector cannot be read there is no boot code to keep, and the table is built on a sector
  // of zeros.
  if (d->pread(d, mbr.data(), (unsigned)mbr.size(), 0) != (int)mbr.size())
    std::fill(mbr.begin(), mbr.end(), 0);
  std::memset(mbr.data() + MBR_TABLE, 0, 64);
  const partition *container = nullptr;
  std::vector<const partition *> logicals;
  unsigned slot = 0;
  for (const list_part *e = list; e != nullptr; e = e->next) {
    const partition *p = e->part;
    if (is_primary_status(p->status)) {
      if (slot >= 4)
        return -1;
      // A partition keeps the slot named by its order, so existing numbers survive a rewrite; any
      // other order falls back to the running count of primary entries.
      const unsigned n = (p->order >= 1 && p->order <= 4) ? p->order - 1 : slot;
      encode_entry(d, p, 0, p->status == STATUS_PRIM_BOOT, mbr.data() + MBR_TABLE + 16 * n);
      slot++;
      if (p->status == STATUS_EXT && container == nullptr)
        container = p;
    } else if (p->status == STATUS_LOG) {
      logicals.push_back(p);
    }
  }
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  // Like the limit of four above, this is tested before the first write, so a list refused here
  // leaves the disk as it was.
  if (!logicals.empty() && container == nullptr)
    return -1;
  if (d->pwrite(d, mbr.data(), (unsigned)mbr.size(), 0) != (int)mbr.size())
    return -1;
  for (size_t i = 0; i < logicals.size(); i++) {
    // A logical partition must leave room for its record: the first has to start behind the
    // extended partition's first sector, and each later one needs a free sector in front of it.
    const uint64_t ebr_at = i == 0 ? container->part_offset : logicals[i]->part_offset - ss;
    std::vector<uint8_t> ebr(mbr.size(), 0);
    encode_entry(d, logicals[i], ebr_at, 0, ebr.data() + MBR_TABLE);
    // The second entry leads to the next record and covers that record and its partition. For a
    // next partition of 1000 sectors at 4096, the link starts at 4095 and is 1001 long. The last
    // record gets no second entry, and its zero type is what ends the chain for a reader.
    if (i + 1 < logicals.size()) {
      partition link;
      std::memset(&link, 0, sizeof(link));
      link.part_type_i386 = 0x05;
      link.part_offset = logicals[i + 1]->part_offset - ss;
      link.part_size = logicals[i + 1]->part_offset + logicals[i + 1]->part_size - link.part_offset;
      // Relative to the extended partition's start, unlike the entry above it, which is relative
      // to its own record; get_logical_i386 applies the same two bases.
      encode_entry(d, &link, container->part_offset, 0, ebr.data() + MBR_TABLE + 16);
    }
    ebr[510] = 0x55;
    ebr[511] = 0xAA;
    if (d->pwrite(d, ebr.data(), (unsigned)ebr.size(), ebr_at) != (int)ebr.size())
      return -1;
  }
  return 0;
}

// Fresh boot code: a loader of ours that stops the machine (cli; hlt; jmp back to hlt). The table
// and its end mark are kept.
int write_MBR_code_i386(disk *d) {
  const uint32_t ss = d->sector_size ? d->sector_size : 512;
  std::vector<uint8_t> mbr(ss < MBR_SIZE ? MBR_SIZE : ss);
  // Gives up here, unlike write_part_i386: the existing table comes from this read, and writing
  // without it would replace the entries with zeros.
  if (d->pread(d, mbr.data(), (unsigned)mbr.size(), 0) != (int)mbr.size())
    return 1;
  std::memset(mbr.data(), 0, MBR_TABLE);
  static const uint8_t code[] = {0xFA, 0xF4, 0xEB, 0xFD};
  std::memcpy(mbr.data(), code, sizeof(code));
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  return d->pwrite(d, mbr.data(), (unsigned)mbr.size(), 0) == (int)mbr.size() ? 0 : 1;
}

// Wipes the four entries and the end mark; the boot code stays.
int erase_list_part_i386(disk *d) {
  const uint32_t ss = d->sector_size ? d->sector_size : 512;
  std::vector<uint8_t> mbr(ss < MBR_SIZE ? MBR_SIZE : ss);
  if (d->pread(d, mbr.data(), (unsigned)mbr.size(), 0) != (int)mbr.size())
    return 1;
  // Clears 512 - 446 = 66 bytes, four entries of 16 and the two mark bytes. Without the mark,
  // read_part_i386 no longer accepts the sector.
  std::memset(mbr.data() + MBR_TABLE, 0, MBR_SIZE - MBR_TABLE);
  return d->pwrite(d, mbr.data(), (unsigned)mbr.size(), 0) == (int)mbr.size() ? 0 : 1;
}

// Primary and extended entries are numbered 1 to 4, logical ones from 5, in list order.
list_part *init_part_order_i386(const disk *, list_part *list) {
  // The two counters run independently: primary, logical, extended, logical become 1, 5, 2, 6.
  // Deleted entries and links get 255, for no number.
  unsigned primary = 1, logical = 5;
  for (list_part *e = list; e != nullptr; e = e->next) {
    partition *p = e->part;
    if (is_primary_status(p->status))
      p->order = primary++;
    else if (p->status == STATUS_LOG)
      p->order = logical++;
    else
      p->order = 255;
  }
  return list;
}

// Status cycle of an entry: deleted, primary, bootable primary, logical.
const int status_cycle[] = {STATUS_DELETED, STATUS_PRIM, STATUS_PRIM_BOOT, STATUS_LOG};

void step_status(partition *p, int step) {
  int at = 0;
  for (int i = 0; i < 4; i++)
    if (status_cycle[i] == p->status)
      at = i;
  // Adding 4 keeps the index from going negative: one step back from deleted is (0 + 4 - 1) % 4 =
  // 3, which is logical.
  p->status = status_cycle[(at + 4 + step) % 4];
}

void set_next_status_i386(const disk *, partition *p) { step_status(p, 1); }
void set_prev_status_i386(const disk *, partition *p) { step_status(p, -1); }

// Live partitions must not overlap; besides, at most four primary and extended entries, one
// extended and one bootable partition, and every logical partition inside the extended one.
int test_structure_i386(const list_part *list) {
  unsigned primary = 0, extended = 0, bootable = 0;
  const partition *container = nullptr;
  const partition *prev = nullptr;
  for (const list_part *e = list; e != nullptr; e = e->next) {
    const partition *p = e->part;
    if (is_primary_status(p->status))
      primary++;
    if (p->status == STATUS_PRIM_BOOT)
      bootable++;
    if (p->status == STATUS_EXT) {
      extended++;
      container = p;
    }
    // The extended partition is left out of this chain because it is meant to enclose the logical
    // ones. Comparing with the previous live partition depends on the list being in offset order.
    if (p->status == STATUS_PRIM || p->status == STATUS_PRIM_BOOT || p->status == STATUS_LOG) {
      if (prev != nullptr && p->part_offset <= end_of(prev))
        return 1;
      prev = p;
    }
  }
  if (primary > 4 || extended > 1 || bootable > 1)
    return 1;
  for (const list_part *e = list; e != nullptr; e = e->next) {
    const partition *p = e->part;
    // The start must lie strictly behind the container's, whose first sector is taken by the first
    // record. Without an extended partition nothing is inside, so any logical partition fails.
    const bool inside = container != nullptr && p->part_offset > container->part_offset && end_of(p) <= end_of(container);
    if (p->status == STATUS_LOG && !inside)
      return 1;
    // Makes up for the first pass, which skipped the extended partition: a primary one may not
    // reach into it.
    if ((p->status == STATUS_PRIM || p->status == STATUS_PRIM_BOOT) && container != nullptr && overlaps(p, container))
      return 1;
  }
  return 0;
}

int set_type_code_i386(partition *p, unsigned code) {
  // Code 0 would mark the slot as unused to the reader, and codes above 255 do not fit the entry's
  // one-byte field. Extended types are refused because they describe a container. On refusal the
  // old code stays.
  if (code == 0 || code > 255 || is_extended(code))
    return 1;
  p->part_type_i386 = code;
  return 0;
}

// Statuses for partitions found by a search: up to four are primary; with more, the first three
// stay primary and the rest become logical.
void init_structure_i386(const disk *, list_part *list, int) {
  unsigned live = 0;
  for (const list_part *e = list; e != nullptr; e = e->next)
    if (e->part->status != STATUS_DELETED)
      live++;
  unsigned n = 0;
  for (list_part *e = list; e != nullptr; e = e->next) {
    partition *p = e->part;
    if (p->status == STATUS_DELETED)
      continue;
    // Four live partitions all become primary; five become three primary and two logical. Stopping
    // at three leaves a slot for the extended entry, without which write_part_i386 refuses logical
    // partitions.
    p->status = (live <= 4 || n < 3) ? STATUS_PRIM : STATUS_LOG;
    n++;
  }
}

// Says nothing about a name: a code that is absent from i386_type_names still counts as known
// unless it is 0 or 255.
int is_part_known_i386(const partition *p) { return p->part_type_i386 != 0 && p->part_type_i386 != 255; }

} // namespace

// The initialisers are positional and must follow the member order of arch_ops; the
// previous-status operation comes before the next-status one, and as both have the same signature
// the compiler would not notice a swap.
const arch_ops arch_i386 = {
    "Intel",
    "partition_i386",
    "*=Primary bootable  P=Primary  L=Logical  E=Extended  D=Deleted",
    read_part_i386,
    write_part_i386,
    init_part_order_i386,
    get_geometry_from_i386mbr,
    check_part_i386,
    write_MBR_code_i386,
    set_prev_status_i386,
    set_next_status_i386,
    test_structure_i386,
    type_code_i386,
    set_type_code_i386,
    init_structure_i386,
    erase_list_part_i386,
    type_name_i386,
    is_part_known_i386,
};
