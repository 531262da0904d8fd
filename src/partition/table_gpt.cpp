// The "EFI GPT" table type: the GUID partition table header at LBA 1 (or the alternate header in
// the disk's last sector) and the partition entry array it points to, both protected by CRC-32.
#include <cstring>
#include <vector>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/crc32.h"
#include "partition/fs_recognise.h"
#include "partition/partition.h"

namespace {

// Turns a GUID partition table into a sorted list of partition records and supplies the operations
// gathered in arch_gpt. read_part_gpt asks read_gpt_header for the primary copy and, when that
// yields no list, for the alternate one. Header and entry array are validated in full before any
// entry becomes a record. Each record then passes through check_part_gpt, which picks recognisers
// by type GUID and puts the entry's own fields back afterwards. Findings collect in the shared
// message buffer, which a read resets first. Type GUIDs are kept as text here and converted to
// disk byte order for comparison.
constexpr unsigned GPT_HEADER_MIN = 92;
constexpr unsigned GPT_ENTRY_NAME = 56;       // 36 UTF-16LE code units
constexpr unsigned GPT_NAME_UNITS = 36;
constexpr unsigned GPT_MAX_ENTRIES = 4096;
constexpr unsigned GPT_MAX_ENTRY_SIZE = 4096;
constexpr uint64_t GPT_MIN_ARRAY_BYTES = 16384;

// Any character that is not a hex digit counts as 0, so a mistyped GUID constant yields a
// different GUID and no error.
int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return 0;
}

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" into the on-disk mixed-endian form: the first three groups
// little-endian, the last two as written.
void guid_from_text(const char *text, uint8_t out[16]) {
  uint8_t b[16];
  unsigned n = 0;
  for (const char *c = text; *c != '\0' && n < 16; c++) {
    if (*c == '-')
      continue;
    // Two digits make one byte, "C1" giving 0xC1. The increment below and the one in the loop
    // header together step over both digits; dashes fall between pairs because every group has an
    // even number of digits.
    b[n++] = (uint8_t)(hex_value(c[0]) << 4 | hex_value(c[1]));
    c++;
  }
  // Maps each output position to a text byte: "C12A7328" is parsed as C1 2A 73 28 and stored as 28
  // 73 2A C1.
  static const unsigned order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (unsigned i = 0; i < 16; i++)
    out[i] = b[order[i]];
}

// Compares in disk form, so guid can point at raw entry bytes or at a record's field.
bool guid_is(const uint8_t guid[16], const char *text) {
  uint8_t g[16];
  guid_from_text(text, g);
  return std::memcmp(guid, g, 16) == 0;
}

// An all-zero type GUID marks an unused table entry; the reader and is_part_known_gpt both rely on
// this.
bool guid_is_zero(const uint8_t guid[16]) {
  for (unsigned i = 0; i < 16; i++)
    if (guid[i] != 0)
      return false;
  return true;
}

struct gpt_type_name {
  const char *guid;
  const char *name;
};

const char GUID_EFI_SYSTEM[] = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
// This constant and the four after it serve twice: they name the type in the table below and
// select the recognisers in check_part_gpt. Changing one affects both.
const char GUID_MS_RESERVED[] = "E3C9E316-0B5C-4DB8-817D-F92DF00215AE";
const char GUID_MS_DATA[] = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
const char GUID_LINUX_RAID[] = "A19D880F-05FC-4D3B-A006-743F0F84911E";
const char GUID_LINUX_LVM[] = "E6D6D379-F507-44C2-A23C-238F2A3DF928";
const char GUID_MAC_HFS[] = "48465300-0000-11AA-AA11-00306543ECAC";

const gpt_type_name gpt_type_names[] = {
    {GUID_EFI_SYSTEM, "EFI System"},
    {"024DEE41-33E7-11D3-9D69-0008C781F39F", "MBR"},
    {"516E7CB4-6ECF-11D6-8FF8-00022D09712B", "FreeBSD"},
    {"516E7CB5-6ECF-11D6-8FF8-00022D09712B", "FreeBSD Swap"},
    {"516E7CB6-6ECF-11D6-8FF8-00022D09712B", "FreeBSD UFS"},
    {"516E7CB8-6ECF-11D6-8FF8-00022D09712B", "FreeBSD Vinum"},
    {"0516E7CB-6ECF-11D6-8FF8-00022D09712B", "FreeBSD ZFS"},
    {GUID_MS_RESERVED, "MS Reserved"},
    {GUID_MS_DATA, "MS Data"},
    {"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "MS LDM MetaData"},
    {"AF9B60A0-1431-4F62-BC68-3311714A69AD", "MS LDM Data"},
    {GUID_LINUX_RAID, "Linux Raid"},
    {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux Swap"},
    {GUID_LINUX_LVM, "Linux LVM"},
    {"8DA63339-0007-60C0-C436-083AC8230908", "Linux Reserved"},
    {"75894C1E-3AEB-11D3-B7C1-7B03A0000000", "HPUX Data"},
    {"E2A1E728-32E3-11D6-A682-7B03A0000000", "HPUX Service"},
    {GUID_MAC_HFS, "Mac HFS"},
    {"55465300-0000-11AA-AA11-00306543ECAC", "Mac UFS"},
    {"52414944-0000-11AA-AA11-00306543ECAC", "Mac Raid"},
    {"52414944-5F4F-11AA-AA11-00306543ECAC", "Mac Raid (Offline)"},
    {"426F6F74-0000-11AA-AA11-00306543ECAC", "Mac Boot"},
    {"4C616265-6C00-11AA-AA11-00306543ECAC", "Mac Label"},
    {"5265636F-7665-11AA-AA11-00306543ECAC", "Mac TV Recovery"},
    {"6A82CB45-1DD2-11B2-99A6-080020736631", "Solaris /boot"},
    {"6A85CF4D-1DD2-11B2-99A6-080020736631", "Solaris /"},
    {"6A87C46F-1DD2-11B2-99A6-080020736631", "Solaris Swap"},
    {"6A8B642B-1DD2-11B2-99A6-080020736631", "Solaris Backup"},
    {"6A898CC3-1DD2-11B2-99A6-080020736631", "Solaris /usr"},
    {"6A8EF2E9-1DD2-11B2-99A6-080020736631", "Solaris /var"},
    {"6A90BA39-1DD2-11B2-96A6-080020736631", "Solaris /home"},
    {"6A9283A5-1DD2-11B2-96A6-080020736631", "Solaris EFI Alt."},
    {"6A945A3B-1DD2-11B2-96A6-080020736631", "Solaris Reserved1"},
    {"6A9630D1-1DD2-11B2-96A6-080020736631", "Solaris Reserved2"},
    {"6A980767-1DD2-11B2-96A6-080020736631", "Solaris Reserved3"},
    {"6A96237F-1DD2-11B2-96A6-080020736631", "Solaris Reserved4"},
    {"6A8D2AC7-1DD2-11B2-96A6-080020736631", "Solaris Reserved5"},
    // The Solaris types above with 96A6 in their fourth group are those Solaris itself writes with
    // 99A6; both forms are named.
    {"6A90BA39-1DD2-11B2-99A6-080020736631", "Solaris /home"},
    {"6A9283A5-1DD2-11B2-99A6-080020736631", "Solaris EFI Alt."},
    {"6A945A3B-1DD2-11B2-99A6-080020736631", "Solaris Reserved1"},
    {"6A9630D1-1DD2-11B2-99A6-080020736631", "Solaris Reserved2"},
    {"6A980767-1DD2-11B2-99A6-080020736631", "Solaris Reserved3"},
    {"6A96237F-1DD2-11B2-99A6-080020736631", "Solaris Reserved4"},
    {"6A8D2AC7-1DD2-11B2-99A6-080020736631", "Solaris Reserved5"},
};

// Linear search that converts each table text as it goes. Null means the type has no name here,
// yet is_part_known_gpt still counts such a type as known when its GUID is not zero.
const char *type_name_gpt(const partition *p) {
  for (const gpt_type_name &t : gpt_type_names)
    if (guid_is(p->part_type_gpt, t.guid))
      return t.name;
  return nullptr;
}

// Appends code point cp as UTF-8; false when it does not fit (the NUL is always left room).
bool put_utf8(char *out, size_t cap, size_t *len, uint32_t cp) {
  char b[4];
  size_t n;
  if (cp < 0x80) {
    b[0] = (char)cp;
    n = 1;
  } else if (cp < 0x800) {
    // Example: U+00E9 gives 0xC0 | 3 = 0xC3 and then 0x80 | 0x29 = 0xA9.
    b[0] = (char)(0xC0 | (cp >> 6));
    b[1] = (char)(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    b[0] = (char)(0xE0 | (cp >> 12));
    b[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
    b[2] = (char)(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    b[0] = (char)(0xF0 | (cp >> 18));
    b[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
    b[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
    b[3] = (char)(0x80 | (cp & 0x3F));
    n = 4;
  }
  // A character is stored whole or not at all. With cap 128 and 125 bytes used, a two-byte
  // character fits and a three-byte one is refused, as it would take the byte kept for the
  // terminator.
  if (*len + n >= cap)
    return false;
  std::memcpy(out + *len, b, n);
  *len += n;
  return true;
}

// The entry's name (UTF-16LE, up to 36 units, ending at a 0 unit) as UTF-8. A surrogate without
// its partner becomes U+FFFD.
void gpt_name_to_utf8(const uint8_t *name, char *out, size_t cap) {
  size_t len = 0;
  for (unsigned i = 0; i < GPT_NAME_UNITS; i++) {
    uint32_t cp = read_le16(name, 2 * i);
    if (cp == 0)
      break;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // The last unit of the field has no successor; 0 stands in for it, which is no low
      // surrogate, so the lone half is replaced.
      const uint32_t low = i + 1 < GPT_NAME_UNITS ? read_le16(name, 2 * (i + 1)) : 0;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = U+1F600.
        // The extra increment then skips the low half, which would otherwise be read again as a
        // lone surrogate.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i++;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    // Stops at the first character that does not fit. For the 128-byte part_label this cannot
    // happen: 36 units need at most 36 * 3 = 108 bytes.
    if (!put_utf8(out, cap, &len, cp))
      break;
  }
  out[len] = '\0';
}

void buffer_line(const partition *p, const disk *d) {
  // The size partition_line requires: up to 199 characters and the terminator.
  char line[200];
  msg_buffer_add("%s\n", partition_line(p, d, line));
}

// What the table entry says about a partition; a recogniser that rejects a candidate resets the
// record, and these are put back afterwards.
struct entry_fields {
  // File-system findings such as upart_type, fsname and info are left out on purpose of this set,
  // so whatever a recogniser stored there survives restore.
  uint64_t part_offset, part_size;
  int status;
  uint32_t order;
  uint8_t part_guid[16], part_type_gpt[16];
  char part_label[128];
  const arch_ops *arch;

  explicit entry_fields(const partition *p)
      : part_offset(p->part_offset), part_size(p->part_size), status(p->status), order(p->order), arch(p->arch) {
    std::memcpy(part_guid, p->part_guid, 16);
    std::memcpy(part_type_gpt, p->part_type_gpt, 16);
    std::memcpy(part_label, p->part_label, sizeof(part_label));
  }
  void restore(partition *p) const {
    p->part_offset = part_offset;
    p->part_size = part_size;
    p->status = status;
    p->order = order;
    p->arch = arch;
    std::memcpy(p->part_guid, part_guid, 16);
    std::memcpy(p->part_type_gpt, part_type_gpt, 16);
    std::memcpy(p->part_label, part_label, sizeof(part_label));
  }
};

// Tries the recognisers for the type GUID in turn until one returns 0. A type without a branch
// leaves ret at 0 and passes untested. A failure is reported but removes nothing: read_gpt_header
// ignores the result and lists the partition all the same.
int check_part_gpt(disk *d, int verbose, partition *p, int) {
  const entry_fields kept(p);
  int ret = 0;
  const char *failure = nullptr;
  // Rejections are expected while several recognisers are tried, so logging is off until the
  // choice is made. The former mask is saved, not assumed, because detect_table_type may already
  // have set it to 0.
  const unsigned saved = log_set_mask(0);
  if (guid_is(p->part_type_gpt, GUID_MS_DATA) || guid_is(p->part_type_gpt, GUID_MS_RESERVED)) {
    ret = test_FAT(d, p, verbose);
    if (ret != 0)
      ret = check_exFAT(d, p, verbose);
    if (ret != 0)
      ret = check_NTFS(d, p, verbose);
    if (ret != 0)
      ret = check_linux(d, p, verbose);
    failure = "No FAT, NTFS, ext2, JFS, Reiser, cramfs or XFS marker\n";
  } else if (guid_is(p->part_type_gpt, GUID_LINUX_RAID)) {
    ret = check_MD(d, p, verbose);
    failure = "Invalid RAID superblock\n";
  } else if (guid_is(p->part_type_gpt, GUID_LINUX_LVM)) {
    ret = check_LVM(d, p, verbose);
    if (ret != 0)
      ret = check_LVM2(d, p, verbose);
    failure = "No LVM or LVM2 structure\n";
  } else if (guid_is(p->part_type_gpt, GUID_MAC_HFS)) {
    ret = check_HFS(d, p, verbose);
    if (ret != 0)
      ret = check_HFSP(d, p, verbose);
    failure = "No HFS or HFS+ structure\n";
  }
  log_set_mask(saved);
  // Done on success as well as failure, and before the reporting below, so that the log and
  // message lines show the values from the table entry.
  kept.restore(p);
  if (ret != 0) {
    if (failure != nullptr)
      msg_buffer_add("%s", failure);
    log_msg(LOG_ERROR, "check_part_gpt failed for partition\n");
    log_partition(p, d);
    buffer_line(p, d);
  }
  return ret;
}

// Reads the header at LBA lba and its entry array; null, with the reason in the message buffer,
// when either is unusable or no entry is used.
list_part *read_gpt_header(disk *d, int verbose, uint64_t lba) {
  const uint32_t ss = d->sector_size ? d->sector_size : 512;
  const uint64_t last_sector = d->disk_size / ss ? d->disk_size / ss - 1 : 0;
  // Keeps lba * ss below from wrapping around 64 bits.
  if (lba > UINT64_MAX / ss)
    return nullptr;
  // At least 512 bytes, so that every header field lies inside the buffer whatever the sector size.
  std::vector<uint8_t> hdr(ss < 512 ? 512 : ss, 0);
  if (d->pread(d, hdr.data(), ss, lba * ss) != (int)ss)
    return nullptr;
  if (std::memcmp(hdr.data(), "EFI PART", 8) != 0) {
    msg_buffer_add("Bad GPT partition, invalid signature.\n");
    return nullptr;
  }
  const uint32_t revision = read_le32(hdr.data(), 8);
  const uint32_t hdr_size = read_le32(hdr.data(), 12);
  const uint32_t hdr_crc = read_le32(hdr.data(), 16);
  const uint32_t reserved = read_le32(hdr.data(), 20);
  const uint64_t lba_self = read_le64(hdr.data(), 24);
  const uint64_t lba_alt = read_le64(hdr.data(), 32);
  const uint64_t lba_start = read_le64(hdr.data(), 40);
  const uint64_t lba_end = read_le64(hdr.data(), 48);
  const uint64_t lba_table = read_le64(hdr.data(), 72);
  const uint32_t entries = read_le32(hdr.data(), 80);
  const uint32_t entsz = read_le32(hdr.data(), 84);
  const uint32_t table_crc = read_le32(hdr.data(), 88);
  if (verbose > 0) {
    log_msg(LOG_INFO, "hdr_size=%llu\n", (unsigned long long)hdr_size);
    log_msg(LOG_INFO, "hdr_lba_self=%llu\n", (unsigned long long)lba_self);
    log_msg(LOG_INFO, "hdr_lba_alt=%llu (expected %llu)\n", (unsigned long long)lba_alt,
            (unsigned long long)(lba == 1 ? last_sector : 1));
    log_msg(LOG_INFO, "hdr_lba_start=%llu\n", (unsigned long long)lba_start);
    log_msg(LOG_INFO, "hdr_lba_end=%llu\n", (unsigned long long)lba_end);
    log_msg(LOG_INFO, "hdr_lba_table=%llu\n", (unsigned long long)lba_table);
    log_msg(LOG_INFO, "hdr_entries=%llu\n", (unsigned long long)entries);
    log_msg(LOG_INFO, "hdr_entsz=%llu\n", (unsigned long long)entsz);
  }
  // The lower bound covers the last field used, the array checksum at offset 88 with its 4 bytes.
  // The upper bound keeps the checksum loop inside the sector that was read.
  if (hdr_size < GPT_HEADER_MIN || hdr_size > ss) {
    msg_buffer_add("GPT: invalid header size.\n");
    return nullptr;
  }
  // The header checksum is defined with its own field taken as 0, so the field is cleared for the
  // calculation and then put back.
  write_le32(hdr.data(), 16, 0);
  const uint32_t computed_crc = crc32_gpt(hdr.data(), hdr_size);
  write_le32(hdr.data(), 16, hdr_crc);
  if (computed_crc != hdr_crc) {
    msg_buffer_add("Bad GPT partition, invalid header checksum.\n");
    return nullptr;
  }
  // A header records its own location; a mismatch means this copy was written for another sector,
  // even though its checksum is right.
  if (lba_self != lba) {
    msg_buffer_add("Bad GPT partition, invalid LBA self location.\n");
    return nullptr;
  }
  if (lba_start >= lba_end) {
    msg_buffer_add("Bad GPT partition, invalid LBA start/end location.\n");
    return nullptr;
  }
  // An unusual revision or reserved value is only worth a warning; reading goes on.
  if (revision != 0x00010000)
    msg_buffer_add("GPT: Warning - not revision 1.0\n");
  if (reserved != 0)
    msg_buffer_add("GPT: Warning - __reserved!=0\n");
  // The upper limit also bounds the memory allocated for the array.
  if (entries < 1 || entries > GPT_MAX_ENTRIES) {
    msg_buffer_add("GPT: invalid number (%u) of partition entries.\n", entries);
    return nullptr;
  }
  // 128 bytes is exactly what the reads below need: the name starts at 56 and takes 36 * 2 = 72
  // bytes.
  if (entsz < 128 || entsz > GPT_MAX_ENTRY_SIZE || entsz % 8 != 0) {
    msg_buffer_add("GPT: invalid partition entry size.\n");
    return nullptr;
  }
  const uint64_t array_bytes = (uint64_t)entries * entsz; // at most 16 MiB by the two checks above
  // The usual 128 entries of 128 bytes come to exactly 16384 and pass; 64 such entries give 8192
  // and are refused.
  if (array_bytes < GPT_MIN_ARRAY_BYTES) {
    msg_buffer_add("GPT: A minimum of 16,384 bytes of space must be reserved for the GUID Partition Entry array.\n");
    return nullptr;
  }
  // Products in 128 bits: LBAs come from the disk and may be anything.
  const unsigned __int128 array_start = (unsigned __int128)lba_table * ss;
  // Applies to the primary header alone, since the alternate one normally has its array in front
  // of it. Example with 512-byte sectors: an array at LBA 2 of 16384 bytes fills 32 sectors and
  // ends at LBA 34, so a first usable LBA of 34 is just accepted.
  if (lba == 1 && (lba_table <= lba_self || array_start + array_bytes > (unsigned __int128)lba_start * ss)) {
    msg_buffer_add("GPT: The primary GUID Partition Entry array must be located after the primary GUID Partition "
                   "Table Header and end before the FirstUsableLBA.\n");
    return nullptr;
  }
  // After this test array_start can be narrowed to the 64-bit offset that pread takes.
  if (array_start + array_bytes > (unsigned __int128)UINT64_MAX)
    return nullptr;
  std::vector<uint8_t> array((size_t)array_bytes);
  if (d->pread(d, array.data(), (unsigned)array_bytes, (uint64_t)array_start) != (int)array_bytes)
    return nullptr;
  // Covers the whole array, unused entries included, so one damaged byte anywhere rejects this
  // copy.
  if (crc32_gpt(array.data(), array.size()) != table_crc) {
    msg_buffer_add("Bad GPT partition entries, invalid checksum.\n");
    return nullptr;
  }

  list_part *list = nullptr;
  for (uint32_t i = 0; i < entries; i++) {
    const uint8_t *e = array.data() + (size_t)i * entsz;
    const uint64_t first = read_le64(e, 32);
    const uint64_t last = read_le64(e, 40);
    // The last LBA is inclusive, so last equal to first is a valid partition of one sector.
    if (guid_is_zero(e) || last < first)
      continue;
    // Guarantees that (last + 1) * ss fits in 64 bits. As first is not above last, the offset, the
    // size and their sum are then all representable.
    if (last >= UINT64_MAX / ss) {
      // Its byte offsets cannot be expressed: no sector of any disk lies there.
      log_msg(LOG_WARNING, "GPT: partition entry %u lies beyond any addressable sector, skipped\n", i + 1);
      continue;
    }
    partition *p = new_partition(&arch_gpt);
    // The number is the slot in the table, so gaps show: a partition in slot 3 stays 3 when slot 2
    // is empty. init_part_order_gpt is what closes such gaps.
    p->order = i + 1;
    std::memcpy(p->part_guid, e + 16, 16);
    std::memcpy(p->part_type_gpt, e, 16);
    p->part_offset = first * ss;
    // Both ends count: first 2048 and last 4095 give 2048 sectors, or 1 MiB at 512 bytes each.
    p->part_size = (last - first + 1) * ss;
    p->status = STATUS_PRIM;
    gpt_name_to_utf8(e + GPT_ENTRY_NAME, p->part_label, sizeof(p->part_label));
    // Has to follow the assignments above, because check_part_gpt chooses by the type GUID and
    // takes its copy of the entry fields on entry.
    p->arch->check_part(d, verbose, p, 0);
    buffer_line(p, d);
    int already = 0;
    // The list takes the record over unless it duplicates one already there; a duplicate remains
    // ours and is freed.
    list = insert_partition(list, p, 0, &already);
    if (already)
      free_partition(p);
  }
  return list;
}

// Null from the primary copy can also mean a valid table with no used entry, so the alternate is
// tried in that case too. The message buffer is flushed here only after the alternate was tried;
// when the primary succeeds, its lines stay in the buffer.
list_part *read_part_gpt(disk *d, int verbose, int) {
  msg_buffer_reset();
  if (list_part *list = read_gpt_header(d, verbose, 1))
    return list;
  msg_buffer_add("Trying alternate GPT\n");
  const uint32_t ss = d->sector_size ? d->sector_size : 512;
  const uint64_t sectors = d->disk_size / ss;
  // With two sectors or fewer the last sector is LBA 1 or lower, which holds no second copy to
  // try.
  list_part *list = sectors > 2 ? read_gpt_header(d, verbose, sectors - 1) : nullptr;
  msg_buffer_flush();
  return list;
}

int write_part_gpt(disk *, const list_part *, int ro, int) { return ro ? 0 : -1; }

// Used entries are numbered in list order from 1.
list_part *init_part_order_gpt(const disk *, list_part *list) {
  // A deleted entry gets 255, meaning no number, and uses none up: live, deleted, live become 1,
  // 255, 2.
  unsigned n = 1;
  for (list_part *e = list; e != nullptr; e = e->next)
    e->part->order = e->part->status == STATUS_DELETED ? 255 : n++;
  return list;
}

void init_structure_gpt(const disk *, list_part *list, int) {
  for (list_part *e = list; e != nullptr; e = e->next)
    e->part->status = STATUS_PRIM;
}

int is_part_known_gpt(const partition *p) { return guid_is_zero(p->part_type_gpt) ? 0 : 1; }

} // namespace

// The initialisers are positional and must follow the member order of arch_ops. A null operation
// is one this type does not offer, and callers have to test for it, as update_geometry does before
// asking for a geometry; a GPT disk therefore gets the default heads and sectors there.
const arch_ops arch_gpt = {
    "EFI GPT",
    "partition_gpt",
    "                P=Primary  D=Deleted",
    read_part_gpt,
    write_part_gpt,
    init_part_order_gpt,
    nullptr, // geometry
    check_part_gpt,
    nullptr, // boot code
    toggle_deleted_primary,
    toggle_deleted_primary,
    test_structure_no_overlap,
    nullptr, // type code
    nullptr, // set type code
    init_structure_gpt,
    nullptr, // erase
    type_name_gpt,
    is_part_known_gpt,
};
