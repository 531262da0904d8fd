// The "Mac" table type: the driver descriptor "ER" in block 0 and the partition map from block 1,
// one "PM" entry per 512-byte block. Entry 1 says how many entries the map has; every entry, the
// map itself and free space included, becomes a partition numbered by its block.
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"
#include "partition/partition.h"

namespace {

constexpr unsigned MAC_BLOCK = 512;
constexpr unsigned DPME_MAP_ENTRIES = 4;
// Real maps hold a few dozen entries (the map partition itself is usually 63 blocks); a count beyond
// this, with "PM" in every block, would only make the walk and its sorted inserts run for hours.
constexpr uint32_t MAC_MAX_MAP_ENTRIES = 4096;
constexpr unsigned DPME_START = 8;
constexpr unsigned DPME_BLOCKS = 12;
constexpr unsigned DPME_NAME = 16;
constexpr unsigned DPME_TYPE = 48;
constexpr unsigned DPME_TEXT = 32;

constexpr unsigned MAC_SWAP = 130;
constexpr unsigned MAC_LINUX = 131;
constexpr unsigned MAC_HFS = 175;
constexpr unsigned MAC_UNKNOWN = 8;
constexpr unsigned MAC_FAT32 = 13;

const type_name_entry mac_type_names[] = {
    {1, "Driver43"},  {2, "Driver_ATA"}, {3, "Driver_IOKit"}, {4, "Free"},      {5, "FWDriver"},
    {130, "Swap"},    {131, "Linux"},    {175, "HFS"},        {6, "partition_map"}, {7, "Patches"},
    {8, "Unknown"},   {9, "NewWorld"},   {10, "Driver"},      {11, "MFS"},      {12, "ProDOS"},
    {13, "DOS_FAT_32"},
};

// The type texts of the map entries; "Apple_UNIX_SVR2" is decided by the entry's name.
const type_name_entry mac_type_texts[] = {
    {9, "Apple_Bootstrap"},  {130, "Apple_Scratch"}, {10, "Apple_Driver"},       {1, "Apple_Driver43"},
    {2, "Apple_Driver_ATA"}, {3, "Apple_Driver_IOKit"}, {4, "Apple_Free"},       {5, "Apple_FWDriver"},
    {6, "Apple_partition_map"}, {7, "Apple_Patches"}, {175, "Apple_HFS"},        {11, "Apple_MFS"},
    {12, "Apple_PRODOS"},    {13, "DOS_FAT_32"},
};

const char *type_name_mac(const partition *p) { return name_of_code(mac_type_names, p->part_type_mac); }

unsigned type_code_mac(const partition *p) { return p->part_type_mac; }

int set_type_code_mac(partition *p, unsigned code) { return set_byte_type_code(&p->part_type_mac, code); }

int is_part_known_mac(const partition *p) { return p->part_type_mac != MAC_UNKNOWN; }

// A text field of an entry, NUL-terminated (the field itself need not be).
void entry_text(const uint8_t *entry, unsigned at, char out[DPME_TEXT + 1]) {
  std::memcpy(out, entry + at, DPME_TEXT);
  out[DPME_TEXT] = '\0';
}

// The Mac code of an entry from its type text (and, for Unix entries, its name).
unsigned mac_type_code(const char *type, const char *name) {
  if (std::strcmp(type, "Apple_UNIX_SVR2") == 0)
    return std::strcmp(name, "Swap") == 0 || std::strcmp(name, "swap") == 0 ? MAC_SWAP : MAC_LINUX;
  for (const type_name_entry &t : mac_type_texts)
    if (std::strcmp(type, t.name) == 0)
      return t.code;
  log_msg(LOG_ERROR, "%s\n", type);
  return MAC_UNKNOWN;
}

// The entry's name as the partition's label. Names are Mac Roman; bytes outside printable ASCII
// become '?', so that the label is always valid UTF-8 text without control characters.
void set_label(partition *p, const char *name) {
  size_t n = 0;
  for (; name[n] != '\0' && n + 1 < sizeof(p->part_label); n++)
    p->part_label[n] = name[n] >= 32 && name[n] <= 126 ? name[n] : '?';
  p->part_label[n] = '\0';
}

int check_part_mac(disk *d, int verbose, partition *p, int) {
  const table_entry_fields kept(p);
  int ret;
  const char *failure = nullptr;
  switch (p->part_type_mac) {
  case MAC_FAT32:
    ret = test_FAT(d, p, verbose);
    break;
  case MAC_LINUX:
    ret = check_linux(d, p, verbose);
    failure = "No ext2, JFS, Reiser, cramfs or XFS marker\n";
    break;
  case MAC_HFS:
    ret = check_HFSP(d, p, verbose);
    if (ret != 0)
      ret = check_HFS(d, p, verbose);
    break;
  case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12:
  case MAC_SWAP:
    return 0;
  default:
    if (verbose > 0)
      log_msg(LOG_INFO, "check_part_mac %u type %02X: no test\n", p->order, p->part_type_mac);
    return 0;
  }
  kept.restore(p);
  if (ret != 0)
    report_failed_check(p, d, "mac", p->part_type_mac, failure);
  return ret;
}

list_part *read_part_mac(disk *d, int verbose, int save_header) {
  msg_buffer_reset();
  uint8_t block[MAC_BLOCK];
  if (d->pread(d, block, sizeof(block), 0) != (int)sizeof(block))
    return nullptr;
  if (block[0] != 'E' || block[1] != 'R')
    msg_buffer_add("Bad MAC partition, invalid block0 signature\n");
  list_part *list = nullptr;
  uint64_t map_entries = 1;
  for (uint64_t k = 1; k <= map_entries; k++) {
    if (d->pread(d, block, sizeof(block), k * MAC_BLOCK) != (int)sizeof(block))
      break;
    if (block[0] != 'P' || block[1] != 'M') {
      msg_buffer_add("read_part_mac: bad DPME signature\n");
      break;
    }
    if (k == 1) {
      map_entries = read_be32(block, DPME_MAP_ENTRIES);
      if (map_entries > MAC_MAX_MAP_ENTRIES) {
        log_msg(LOG_ERROR, "read_part_mac: the map says %llu entries, only the first %u are read\n",
                (unsigned long long)map_entries, (unsigned)MAC_MAX_MAP_ENTRIES);
        map_entries = MAC_MAX_MAP_ENTRIES;
      }
    }
    char type[DPME_TEXT + 1], name[DPME_TEXT + 1];
    entry_text(block, DPME_TYPE, type);
    entry_text(block, DPME_NAME, name);
    partition *p = new_partition(&arch_mac);
    p->order = (uint32_t)k;
    p->part_offset = (uint64_t)read_be32(block, DPME_START) * MAC_BLOCK;
    p->part_size = (uint64_t)read_be32(block, DPME_BLOCKS) * MAC_BLOCK;
    p->part_type_mac = mac_type_code(type, name);
    p->status = STATUS_PRIM;
    set_label(p, name);
    p->arch->check_part(d, verbose, p, save_header);
    buffer_partition_line(p, d);
    int already = 0;
    list = insert_partition(list, p, 0, &already);
    if (already)
      free_partition(p);
  }
  return list;
}

int write_part_mac(disk *, const list_part *, int ro, int) { return ro ? 0 : -1; }
list_part *init_part_order_mac(const disk *, list_part *list) { return list; }

} // namespace

const arch_ops arch_mac = {
    "Mac",
    "partition_mac",
    "                P=Primary  D=Deleted",
    read_part_mac,
    write_part_mac,
    init_part_order_mac,
    nullptr, // geometry
    check_part_mac,
    nullptr, // boot code
    toggle_deleted_primary,
    toggle_deleted_primary,
    test_structure_no_overlap,
    type_code_mac,
    set_type_code_mac,
    init_structure_primary,
    nullptr, // erase
    type_name_mac,
    is_part_known_mac,
};
