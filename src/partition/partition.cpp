// Partition records and lists, partition lines.
#include "partition/partition.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "disk/engine_alloc.h"
#include "disk/engine_log.h"

namespace {

// Manages partition records and the sorted, doubly linked lists that hold them, and formats
// records as text for the screen and the log. Records start out through reset_partition, are
// placed by insert_partition in order of offset and size, and are released with free_partition or
// together with their list. The overlap test depends on that order. partition_line builds the
// basic line on which partition_text, log_partition and buffer_partition_line build. The remaining
// functions change a status, or save, restore and check table entry fields.
struct kind_name {
  int kind;
  const char *name;
};

// FATX has no name entry of its own; the lookup falls back to a text of ours for it.
const kind_name kind_names[] = {
    {UP_UNKNOWN, "Unknown"},  {UP_BEFS, "BeFS"},
    {UP_BTRFS, "btrfs"},      {UP_CRAMFS, "CramFS"},
    {UP_EXFAT, "exFAT"},      {UP_EXT2, "ext2"},
    {UP_EXT3, "ext3"},        {UP_EXT4, "ext4"},
    {UP_FAT12, "FAT12"},      {UP_FAT16, "FAT16"},
    {UP_FAT32, "FAT32"},      {UP_FREEBSD, "FreeBSD"},
    {UP_GFS2, "GFS2"},        {UP_HFS, "HFS"},
    {UP_HFSP, "HFS+"},        {UP_HFSX, "HFSX"},
    {UP_HPFS, "HPFS"},        {UP_ISO, "ISO"},
    {UP_JFS, "JFS"},          {UP_SWAP, "Linux SWAP"},
    {UP_SWAP2, "Linux SWAP 2"}, {UP_SWAP_8K, "Linux SWAP"},
    {UP_SWAP2_8K, "Linux SWAP 2"}, {UP_SWAP2_8K_BE, "Linux SWAP 2"},
    {UP_LUKS, "Linux LUKS"},  {UP_LVM, "Linux LVM"},
    {UP_LVM2, "Linux LVM2"},  {UP_MD, "Linux md 0.9 RAID"},
    {UP_MD1, "Linux md 1.x RAID"}, {UP_NETWARE, "Netware"},
    {UP_NTFS, "NTFS"},        {UP_OPENBSD, "OpenBSD"},
    {UP_OS2MB, "OS2 Multiboot"}, {UP_REISER35, "ReiserFS 3.5"},
    {UP_REISER36, "ReiserFS 3.6"}, {UP_REISER3X, "ReiserFS 3.x"},
    {UP_REISER4, "ReiserFS 4"}, {UP_SUN, "Sun"},
    {UP_SYSV4, "SysV 4"},     {UP_UFS, "UFS"},
    {UP_UFS2, "UFS 2"},       {UP_UFS_LE, "UFS - Little Endian"},
    {UP_UFS2_LE, "UFS 2 - Little Endian"}, {UP_VMFS, "VMFS"},
    {UP_WBFS, "WBFS"},        {UP_XFS, "XFS"},
    {UP_XFS2, "XFS 2"},       {UP_XFS3, "XFS 3"},
    {UP_XFS4, "XFS 4"},       {UP_ZFS, "ZFS"},
};

} // namespace

// Searches the table from the start and returns static text that must not be freed. A kind with no
// entry gives nullptr, so callers must test the result.
const char *upart_type_name(int kind) {
  for (const kind_name &k : kind_names)
    if (k.kind == kind)
      return k.name;
  if (kind == UP_FATX)
    return "FATX";
  return nullptr;
}

char status_mark(int status) {
  switch (status) {
  case STATUS_DELETED: return 'D';
  case STATUS_PRIM: return 'P';
  case STATUS_PRIM_BOOT: return '*';
  case STATUS_LOG: return 'L';
  case STATUS_EXT: return 'E';
  case STATUS_EXT_IN_EXT: return 'X';
  default: return ' ';
  }
}

// Puts a record into the state of a deleted, unrecognised entry. part_offset and part_type_humax
// are not touched, so a position set earlier survives the reset.
void reset_partition(partition *p, const arch_ops *arch) {
  p->part_size = 0;
  p->sb_origin_offset = 0;
  p->sb_offset = 0;
  p->sb_size = 0;
  p->blocksize = 0;
  std::memset(p->part_guid, 0, sizeof(p->part_guid));
  std::memset(p->part_type_gpt, 0, sizeof(p->part_type_gpt));
  p->part_type_i386 = 0;
  p->part_type_xbox = 0;
  p->part_type_mac = 8;
  p->part_type_sun = 255;
  p->upart_type = UP_UNKNOWN;
  p->status = STATUS_DELETED;
  // 255 marks an entry without a number; partition_line prints blanks for it.
  p->order = 255;
  p->error_code = 0;
  p->fsname[0] = '\0';
  p->part_label[0] = '\0';
  p->info[0] = '\0';
  p->arch = arch;
}

partition *new_partition(const arch_ops *arch) {
  partition *p = static_cast<partition *>(eng_alloc(sizeof(partition)));
  reset_partition(p, arch);
  return p;
}

void free_partition(partition *p) { eng_free(p); }

// Ordering of the list: offset, then size, then (forced inserts) the superblock offset.
static int compare_position(const partition *a, const partition *b, int force) {
  if (a->part_offset != b->part_offset)
    return a->part_offset < b->part_offset ? -1 : 1;
  if (a->part_size != b->part_size)
    return a->part_size < b->part_size ? -1 : 1;
  // The superblock offset counts just for forced inserts, so that several finds with the same
  // offset and size keep a defined order.
  if (force && a->sb_offset != b->sb_offset)
    return a->sb_offset < b->sb_offset ? -1 : 1;
  return 0;
}

// Inserts p in sorted order and returns the list head, which changes when p becomes the first
// entry; the caller must keep the returned pointer. Without force, a duplicate is not linked:
// *already becomes 1 and p still belongs to the caller. With force, p is linked in any case.
list_part *insert_partition(list_part *list, partition *p, int force, int *already) {
  if (already != nullptr)
    *already = 0;
  list_part *prev = nullptr;
  list_part *e = list;
  // Stops at the first entry that does not sort before p, so p lands ahead of entries that compare
  // equal. With offsets 1 and 5 MiB in the list, 3 MiB goes between them.
  while (e != nullptr && compare_position(e->part, p, force) < 0) {
    prev = e;
    e = e->next;
  }
  if (!force && e != nullptr) {
    partition *old = e->part;
    // A duplicate has the same place, size and type codes. A p of unknown kind also matches an
    // entry whose kind is known, which keeps the better informed record.
    if (old->part_offset == p->part_offset && old->part_size == p->part_size &&
        old->part_type_i386 == p->part_type_i386 && old->part_type_mac == p->part_type_mac &&
        old->part_type_sun == p->part_type_sun && old->part_type_xbox == p->part_type_xbox &&
        (old->upart_type == p->upart_type || p->upart_type == UP_UNKNOWN)) {
      // A deleted entry takes over the status of the duplicate; other statuses stay as they are.
      if (old->status == STATUS_DELETED)
        old->status = p->status;
      if (already != nullptr)
        *already = 1;
      return list;
    }
  }
  list_part *n = static_cast<list_part *>(eng_alloc(sizeof(list_part)));
  n->part = p;
  n->prev = prev;
  n->next = e;
  if (e != nullptr)
    e->prev = n;
  if (prev == nullptr)
    return n;
  prev->next = n;
  return list;
}

// Frees the list nodes, and the records too if free_parts is set. Pass 0 when the records are
// still in use elsewhere.
void free_partition_list(list_part *list, int free_parts) {
  while (list != nullptr) {
    // The link must be read before the node is freed.
    list_part *next = list->next;
    if (free_parts)
      free_partition(list->part);
    eng_free(list);
    list = next;
  }
}

unsigned partition_list_count(const list_part *list) {
  unsigned n = 0;
  for (; list != nullptr; list = list->next)
    n++;
  return n;
}

// Writes one line into out, which must hold at least 200 bytes, and returns out. A record without
// arch gives an empty string and an error in the log.
const char *partition_line(const partition *p, const disk *d, char *out) {
  out[0] = '\0';
  if (p->arch == nullptr) {
    log_msg(LOG_ERROR, "BUG: No arch for a partition\n");
    return out;
  }
  const size_t cap = 200;
  size_t len = 0;
  auto add = [&](const char *fmt, auto... args) {
    if (len < cap - 1) {
      int n = std::snprintf(out + len, cap - len, fmt, args...);
      // snprintf returns the length the full text would have had, so len is clamped to 199. From
      // 190, a piece of 20 characters is cut and later pieces are skipped.
      if (n > 0)
        len = (len + (size_t)n < cap - 1) ? len + (size_t)n : cap - 1;
    }
  };
  if (p->status == STATUS_EXT_IN_EXT || p->order == 255)
    add("%s", "   ");
  else
    add("%2u ", p->order);
  // A deleted entry without a number, such as a freshly reset one, shows a blank instead of D.
  add("%c", (p->status == STATUS_DELETED && p->order == 255) ? ' ' : status_mark(p->status));
  // The table type's own name comes first, then its numeric code, then a fixed text; either
  // callback may be null.
  const char *tname = p->arch->type_name ? p->arch->type_name(p) : nullptr;
  if (tname != nullptr)
    add(" %-20s ", tname);
  else if (p->arch->type_code != nullptr)
    add(" Sys=%02X               ", p->arch->type_code(p));
  else
    add("%s", " Unknown              ");
  const uint32_t ss = d->sector_size ? d->sector_size : 512;
  const uint64_t first = p->part_offset / ss;
  // The last sector is inclusive: offset and size of 1 MiB with 512-byte sectors give 2048 to
  // 4095.
  const uint64_t last = (p->part_offset + p->part_size - 1) / ss;
  if (d->position_unit == 1) {
    add(" %10llu %10llu ", (unsigned long long)first, (unsigned long long)last);
  } else {
    // A geometry value of zero is replaced by 1 to avoid dividing by zero.
    const uint32_t s = d->geometry.sectors ? d->geometry.sectors : 1;
    const uint32_t h = d->geometry.heads ? d->geometry.heads : 1;
    // Sectors count from 1, cylinders and heads from 0. With 255 heads and 63 sectors, sector 2048
    // becomes 0/32/33.
    add("%5u %3u %2u %5u %3u %2u ", (unsigned)(first / s / h), (unsigned)((first / s) % h), (unsigned)(first % s + 1),
        (unsigned)(last / s / h), (unsigned)((last / s) % h), (unsigned)(last % s + 1));
  }
  add("%10llu", (unsigned long long)(p->part_size / ss));
  if (p->part_label[0] != '\0')
    add(" [%s]", p->part_label);
  if (p->fsname[0] != '\0')
    add(" [%s]", p->fsname);
  return out;
}

std::string partition_text(const partition *p, const disk *d) {
  char line[200];
  std::string text = partition_line(p, d, line);
  // The second line, with description and size, appears when a recogniser has left an info text.
  if (p->info[0] != '\0') {
    char size[32];
    size_text(size, p->part_size);
    text += "\n     ";
    text += p->info;
    text += ", ";
    text += size;
  }
  text += "\n";
  return text;
}

// The text goes through "%s" because labels may contain percent signs.
void log_partition(const partition *p, const disk *d) { log_msg(LOG_INFO, "%s", partition_text(p, d).c_str()); }

// Any status other than deleted turns into deleted, so toggling a bootable or logical entry twice
// leaves it a plain primary.
void toggle_deleted_primary(const disk *, partition *p) {
  p->status = (p->status == STATUS_DELETED) ? STATUS_PRIM : STATUS_DELETED;
}

// Returns 1 on overlap, 0 otherwise. The list must be sorted by offset, because an entry is
// compared just with the nearest earlier one that is not deleted.
int test_structure_no_overlap(const list_part *list) {
  const partition *prev = nullptr;
  for (const list_part *e = list; e != nullptr; e = e->next) {
    const partition *p = e->part;
    if (p->status == STATUS_DELETED)
      continue;
    // The end is exclusive: an entry that starts exactly where the previous one stops does not
    // overlap.
    if (prev != nullptr && p->part_offset < prev->part_offset + prev->part_size)
      return 1;
    prev = p;
  }
  return 0;
}

void init_structure_primary(const disk *, list_part *list, int) {
  for (list_part *e = list; e != nullptr; e = e->next)
    if (e->part->status != STATUS_DELETED)
      e->part->status = STATUS_PRIM;
}

// Takes a copy of the fields that restore writes back. A field added here must be added there too,
// or it will be lost. Kind, file-system name, info text and superblock place are not part of the
// copy.
table_entry_fields::table_entry_fields(const partition *p)
    : part_offset(p->part_offset), part_size(p->part_size), part_type_humax(p->part_type_humax),
      part_type_i386(p->part_type_i386), part_type_mac(p->part_type_mac), part_type_sun(p->part_type_sun),
      part_type_xbox(p->part_type_xbox), status(p->status), order(p->order), arch(p->arch) {
  // The size is that of the copy's own array, so both part_label arrays must have the same length.
  std::memcpy(part_label, p->part_label, sizeof(part_label));
}

void table_entry_fields::restore(partition *p) const {
  p->part_offset = part_offset;
  p->part_size = part_size;
  p->part_type_humax = part_type_humax;
  p->part_type_i386 = part_type_i386;
  p->part_type_mac = part_type_mac;
  p->part_type_sun = part_type_sun;
  p->part_type_xbox = part_type_xbox;
  p->status = status;
  p->order = order;
  p->arch = arch;
  std::memcpy(p->part_label, part_label, sizeof(part_label));
}

void buffer_partition_line(const partition *p, const disk *d) {
  char line[200];
  msg_buffer_add("%s\n", partition_line(p, d, line));
}

// Accepts codes 1 to 255. For 0 or 256 it returns 1 and leaves *field unchanged.
int set_byte_type_code(uint32_t *field, unsigned code) {
  if (code < 1 || code > 255)
    return 1;
  *field = code;
  return 0;
}

// Puts the optional failure text into the message buffer ahead of the partition line, so that the
// reason is followed by the entry it concerns. The table name and type code go to the log.
void report_failed_check(const partition *p, const disk *d, const char *table, unsigned code, const char *failure) {
  if (failure != nullptr)
    msg_buffer_add("%s", failure);
  log_msg(LOG_ERROR, "check_part_%s failed for partition type %02X\n", table, code);
  buffer_partition_line(p, d);
}
