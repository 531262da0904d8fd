// The "Sun" table type: the Sun disk label in sector 0 (magic 0xDABE at 508) with eight slots,
// each a tag, a start cylinder and a block count. Slots are numbered from 0; the slot tagged
// "Whole disk" describes the disk itself and is not a partition.
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"
#include "partition/partition.h"

namespace {

constexpr unsigned SUN_LABEL = 512;
constexpr unsigned SUN_SLOTS = 8;
constexpr unsigned SUN_TAGS = 142;       // 4 bytes per slot: tag word, flag word
constexpr unsigned SUN_CYLINDERS = 432;
constexpr unsigned SUN_HEADS = 436;
constexpr unsigned SUN_SECTORS = 438;
constexpr unsigned SUN_EXTENTS = 444;    // 8 bytes per slot: start cylinder, block count
constexpr unsigned SUN_MAGIC_AT = 508;
constexpr uint16_t SUN_MAGIC = 0xDABE;

constexpr unsigned TAG_EMPTY = 0;
constexpr unsigned TAG_WHOLE_DISK = 5;

const type_name_entry sun_type_names[] = {
    {0, "Empty"},
    {1, "Boot"},
    {2, "SunOS root"},
    {3, "SunOS swap"},
    {4, "SunOS usr"},
    {5, "Whole disk"},
    {6, "SunOS stand"},
    {7, "SunOS var"},
    {8, "SunOS home"},
    {9, "SunOS alt."},
    {10, "SunOS cachefs"},
    {130, "Linux swap"},
    {131, "Linux native"},
    {142, "Linux LVM"},
    {253, "Linux raid autodetect"},
};

const char *type_name_sun(const partition *p) { return name_of_code(sun_type_names, p->part_type_sun); }

unsigned type_code_sun(const partition *p) { return p->part_type_sun; }

int set_type_code_sun(partition *p, unsigned code) { return set_byte_type_code(&p->part_type_sun, code); }

int is_part_known_sun(const partition *p) { return p->part_type_sun != 255; }

bool has_sun_magic(const uint8_t *label) { return read_be16(label, SUN_MAGIC_AT) == SUN_MAGIC; }

int check_part_sun(disk *d, int verbose, partition *p, int) {
  const table_entry_fields kept(p);
  int ret;
  const char *failure = nullptr;
  switch (p->part_type_sun) {
  case 1: case 2: case 4: case 6: case 7: case 8: case 9:
    ret = check_ufs(d, p, verbose);
    break;
  case 130:
    ret = check_Linux_SWAP(d, p, verbose);
    break;
  case 131:
    ret = check_linux(d, p, verbose);
    // Linux and parted give every data slice this tag, FAT volumes included: those are read too.
    if (ret != 0)
      ret = test_FAT(d, p, verbose);
    if (ret != 0)
      ret = check_exFAT(d, p, verbose);
    if (ret != 0)
      ret = check_NTFS(d, p, verbose);
    failure = "No EXT2, JFS, Reiser, cramfs or XFS marker\n";
    break;
  case 142:
    ret = check_LVM(d, p, verbose);
    if (ret != 0)
      ret = check_LVM2(d, p, verbose);
    break;
  case 253:
    ret = check_MD(d, p, verbose);
    break;
  default:
    if (verbose > 0)
      log_msg(LOG_INFO, "check_part_sun %u type %02X: no test\n", p->order, p->part_type_sun);
    return 0;
  }
  kept.restore(p);
  if (ret != 0)
    report_failed_check(p, d, "sun", p->part_type_sun, failure);
  return ret;
}

list_part *read_part_sun(disk *d, int verbose, int save_header) {
  if (d->sector_size < SUN_LABEL)
    return nullptr;
  msg_buffer_reset();
  uint8_t label[SUN_LABEL];
  if (d->pread(d, label, sizeof(label), 0) != (int)sizeof(label)) {
    msg_buffer_add("\nPartition: Read error\n");
    return nullptr;
  }
  if (!has_sun_magic(label)) {
    msg_buffer_add("Bad SUN partition\n");
    return nullptr;
  }
  const uint64_t heads = read_be16(label, SUN_HEADS);
  const uint64_t sectors = read_be16(label, SUN_SECTORS);
  list_part *list = nullptr;
  for (unsigned i = 0; i < SUN_SLOTS; i++) {
    const unsigned tag = label[SUN_TAGS + 4 * i + 1];
    const uint32_t start_cylinder = read_be32(label, SUN_EXTENTS + 8 * i);
    const uint32_t blocks = read_be32(label, SUN_EXTENTS + 8 * i + 4);
    if (blocks == 0 || tag == TAG_EMPTY || tag == TAG_WHOLE_DISK)
      continue;
    // Cylinder x heads x sectors x sector size can pass 64 bits with a damaged label.
    const unsigned __int128 offset = (unsigned __int128)start_cylinder * heads * sectors * d->sector_size;
    if (offset > (unsigned __int128)UINT64_MAX) {
      log_msg(LOG_WARNING, "Sun label: slot %u starts beyond any addressable sector, skipped\n", i);
      continue;
    }
    partition *p = new_partition(&arch_sun);
    p->order = i;
    p->part_type_sun = tag;
    p->part_offset = (uint64_t)offset;
    p->part_size = (uint64_t)blocks * d->sector_size;
    p->status = STATUS_PRIM;
    p->arch->check_part(d, verbose, p, save_header);
    buffer_partition_line(p, d);
    int already = 0;
    list = insert_partition(list, p, 0, &already);
    if (already)
      free_partition(p);
  }
  return list;
}

// Heads, sectors per track and cylinders as the label gives them; the sector size stays the disk's.
int get_geometry_from_sunlabel(const uint8_t *label, int verbose, disk_geometry *g) {
  if (verbose > 1)
    log_msg(LOG_TRACE, "get_geometry_from_sunlabel\n");
  if (!has_sun_magic(label))
    return 0;
  g->cylinders = read_be16(label, SUN_CYLINDERS);
  g->heads = read_be16(label, SUN_HEADS);
  g->sectors = read_be16(label, SUN_SECTORS);
  return 0;
}

int write_part_sun(disk *, const list_part *, int ro, int) { return ro ? 0 : -1; }

// Used slots are numbered in list order from 0, as the label numbers them.
list_part *init_part_order_sun(const disk *, list_part *list) {
  unsigned n = 0;
  for (list_part *e = list; e != nullptr; e = e->next)
    e->part->order = e->part->status == STATUS_DELETED ? 255 : n++;
  return list;
}

} // namespace

const arch_ops arch_sun = {
    "Sun",
    "partition_sun",
    "                P=Primary  D=Deleted",
    read_part_sun,
    write_part_sun,
    init_part_order_sun,
    get_geometry_from_sunlabel,
    check_part_sun,
    nullptr, // boot code
    toggle_deleted_primary,
    toggle_deleted_primary,
    test_structure_no_overlap,
    type_code_sun,
    set_type_code_sun,
    init_structure_primary,
    nullptr, // erase
    type_name_sun,
    is_part_known_sun,
};
