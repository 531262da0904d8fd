/*
 * Exercises the partition record, the ordered partition list, the printed line, geometry updates
 * and table type detection on disks held in memory. Records come from make() and end either in a
 * list, which is then freed whole, or in free_partition. A disk is released through its own close
 * pointer, unless add_disk has put it in a disk list, which free_disk_list releases instead.
 * Expected numbers follow from sector arithmetic on the image size and the geometry. Tests that
 * check log text create a log_capture before the call that logs.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disk/disk_mem.h"
#include "disk/engine_log.h"
#include "partition/partition.h"
#include "support/log_capture.h"

namespace {


// The caller owns the record. Fields not passed here keep new_partition's defaults, such as the
// order that log_partition prints as a blank column below.
partition *make(uint64_t offset, uint64_t size, int kind = UP_UNKNOWN, int status = STATUS_PRIM) {
  partition *p = new_partition(&arch_none);
  p->part_offset = offset;
  p->part_size = size;
  p->upart_type = kind;
  p->status = status;
  return p;
}

std::vector<std::pair<uint64_t, uint64_t>> positions(const list_part *l) {
  std::vector<std::pair<uint64_t, uint64_t>> v;
  for (; l; l = l->next)
    v.emplace_back(l->part->part_offset, l->part->part_size);
  return v;
}

} // namespace

// Some fields get other values first, so that a reset which skipped them would show. Only the
// offset and part_type_humax, of the fields set here, survive.
TEST(PartitionRecord, ResetKeepsOffsetAndHumaxCode) {
  partition *p = make(4096, 100, UP_FAT32);
  p->part_type_humax = 7;
  std::strcpy(p->fsname, "LABEL");
  p->blocksize = 4096;
  reset_partition(p, &arch_i386);
  EXPECT_EQ(p->part_offset, 4096u);
  EXPECT_EQ(p->part_type_humax, 7u);
  EXPECT_EQ(p->part_size, 0u);
  EXPECT_EQ(p->blocksize, 0u);
  // These defaults are not zero, so zeroing the record would not be a full reset; 255 in order
  // means no number.
  EXPECT_EQ(p->part_type_mac, 8u);
  EXPECT_EQ(p->part_type_sun, 255u);
  EXPECT_EQ(p->order, 255u);
  EXPECT_EQ(p->status, STATUS_DELETED);
  EXPECT_EQ(p->upart_type, UP_UNKNOWN);
  EXPECT_STREQ(p->fsname, "");
  EXPECT_EQ(p->arch, &arch_i386);
  free_partition(p);
}

TEST(PartitionRecord, KindNamesAndMarks) {
  EXPECT_STREQ(upart_type_name(UP_FAT32), "FAT32");
  EXPECT_STREQ(upart_type_name(UP_NTFS), "NTFS");
  EXPECT_STREQ(upart_type_name(UP_SWAP2_8K_BE), "Linux SWAP 2");
  EXPECT_STREQ(upart_type_name(UP_UFS2_LE), "UFS 2 - Little Endian");
  EXPECT_STREQ(upart_type_name(UP_UNKNOWN), "Unknown");
  EXPECT_EQ(upart_type_name(8), nullptr);
  EXPECT_EQ(upart_type_name(99), nullptr);
  const char marks[] = {'D', 'P', '*', 'L', 'E', 'X', ' '};
  for (int s = 0; s <= 6; s++)
    EXPECT_EQ(status_mark(s), marks[s]) << s;
}

TEST(PartitionList, OrderedByOffsetThenSize) {
  list_part *l = nullptr;
  // Starts at -1 so that the 0 checked below has to come from the insert calls themselves.
  int already = -1;
  l = insert_partition(l, make(2048, 10), 0, &already);
  l = insert_partition(l, make(0, 30), 0, &already);
  l = insert_partition(l, make(2048, 5), 0, &already);
  l = insert_partition(l, make(9000, 1), 0, &already);
  EXPECT_EQ(already, 0);
  const std::vector<std::pair<uint64_t, uint64_t>> want = {{0, 30}, {2048, 5}, {2048, 10}, {9000, 1}};
  EXPECT_EQ(positions(l), want);
  for (const list_part *e = l; e; e = e->next) {
    if (e->next) {
      EXPECT_EQ(e->next->prev, e);
    }
  }
  free_partition_list(l, 1);
}

// A second record with the same offset and size merges when its kind is 0 or equals the old kind.
// The rule is one-sided: an unknown old entry does not absorb a new one of known kind. On a merge
// the old record stays, and a deleted one takes over the new status.
TEST(PartitionList, DuplicateMergeRules) {
  struct row {
    int old_kind, old_status, new_kind, new_status;
    bool merged;
    int status_after;
  } rows[] = {
      {UP_FAT32, STATUS_PRIM, UP_NTFS, STATUS_PRIM, false, STATUS_PRIM},      // two different kinds: both kept
      {UP_FAT32, STATUS_PRIM, UP_UNKNOWN, STATUS_LOG, true, STATUS_PRIM},     // new kind 0 merges
      {UP_FAT32, STATUS_PRIM, UP_FAT32, STATUS_LOG, true, STATUS_PRIM},       // same kind merges
      {UP_FAT32, STATUS_DELETED, UP_FAT32, STATUS_PRIM, true, STATUS_PRIM},   // deleted takes the new status
      {UP_UNKNOWN, STATUS_PRIM, UP_FAT32, STATUS_PRIM, false, STATUS_PRIM},   // old kind 0, new non-zero: kept
  };
  for (const row &r : rows) {
    list_part *l = insert_partition(nullptr, make(512, 1024, r.old_kind, r.old_status), 0, nullptr);
    int already = -1;
    partition *n = make(512, 1024, r.new_kind, r.new_status);
    l = insert_partition(l, n, 0, &already);
    EXPECT_EQ(already, r.merged ? 1 : 0);
    EXPECT_EQ(partition_list_count(l), r.merged ? 1u : 2u);
    if (r.merged) {
      EXPECT_EQ(l->part->status, r.status_after);
      // A merged record was not taken into the list, so it still belongs to the caller.
      free_partition(n);
    }
    free_partition_list(l, 1);
  }
}

// With the third argument 1 two FAT32 records at the same place, which would otherwise merge, both
// stay and already is 0. Equal offset and size are then ordered by sb_offset, so b (0) precedes a
// (3072) although it came second.
TEST(PartitionList, ForcedInsertKeepsDuplicatesOrderedBySuperblock) {
  list_part *l = nullptr;
  partition *a = make(0, 100, UP_FAT32);
  a->sb_offset = 3072;
  partition *b = make(0, 100, UP_FAT32);
  b->sb_offset = 0;
  int already = -1;
  l = insert_partition(l, a, 1, &already);
  l = insert_partition(l, b, 1, &already);
  EXPECT_EQ(already, 0);
  ASSERT_EQ(partition_list_count(l), 2u);
  EXPECT_EQ(l->part, b);
  EXPECT_EQ(l->next->part, a);
  free_partition_list(l, 1);
}

TEST(PartitionLine, Forms) {
  disk *d = mem_disk_open(std::vector<uint8_t>(1 << 20), "line.img");
  d->geometry = {2, 255, 63, 512};
  char line[200];

  partition *p = make(63 * 512, 2048 * 512, UP_FAT16, STATUS_PRIM);
  p->order = 1;
  p->arch = &arch_none;
  d->position_unit = 2;
  // Unit 2 prints cylinder, head and sector. The start is sector 63, and 63 / 63 gives head 1,
  // sector 1. The last sector is 63 + 2048 - 1 = 2110; 2110 / 63 is 33 with 31 left over, and
  // sectors count from 1, hence 0 33 32.
  EXPECT_STREQ(partition_line(p, d, line), " 1 P FAT16                    0   1  1     0  33 32       2048");
  d->position_unit = 1;
  std::strcpy(p->part_label, "Basic data");
  std::strcpy(p->fsname, "PHOTOS");
  EXPECT_STREQ(partition_line(p, d, line), " 1 P FAT16                         63       2110       2048 [Basic data] [PHOTOS]");

  // Deleted with no order: blank order column and blank mark.
  p->status = STATUS_DELETED;
  p->order = 255;
  p->part_label[0] = p->fsname[0] = '\0';
  EXPECT_STREQ(partition_line(p, d, line), "     FAT16                         63       2110       2048");
  // Extended inside extended: no order column but its mark.
  p->status = STATUS_EXT_IN_EXT;
  p->order = 3;
  EXPECT_EQ(std::string(partition_line(p, d, line)).substr(0, 4), "   X");

  // A table type without a name for the entry and without a type-code slot shows "Unknown".
  p->arch = &arch_gpt;
  p->status = STATUS_PRIM;
  EXPECT_EQ(std::string(partition_line(p, d, line)).substr(3, 23), "P Unknown              ");

  log_capture log;
  p->arch = nullptr;
  EXPECT_STREQ(partition_line(p, d, line), "");
  EXPECT_EQ(log.str(), "BUG: No arch for a partition\n");
  free_partition(p);
  d->close(d);
}

TEST(PartitionLine, LogPartitionAddsInfoAndSize) {
  disk *d = mem_disk_open(std::vector<uint8_t>(4096), "info.img");
  d->position_unit = 1;
  partition *p = make(0, 10485760, UP_FAT32, STATUS_PRIM);
  std::strcpy(p->info, "FAT32, blocksize=4096");
  log_capture log;
  log_partition(p, d);
  // 10485760 bytes are 20480 sectors, so the last one is 20479. Divided by 1000000 or by 1048576
  // the size gives 10 once the fraction is dropped.
  EXPECT_EQ(log.str(), "   P FAT32                          0      20479      20480\n     FAT32, blocksize=4096, 10 MB / 10 MiB\n");
  free_partition(p);
  d->close(d);
}

TEST(Autodetect, BlankDiskFallsBackToNone) {
  disk *d = mem_disk_open(std::vector<uint8_t>(1 << 20), "blank.img");
  log_capture log;
  const unsigned mask = log_get_mask();
  // Detection must leave the log mask as it found it and let only the fallback message through.
  // arch is usable afterwards, while a null detected_arch tells the fallback from a real find.
  detect_table_type(d);
  EXPECT_EQ(log_get_mask(), mask);
  EXPECT_EQ(d->arch, &arch_none);
  EXPECT_EQ(d->detected_arch, nullptr);
  EXPECT_EQ(log.str(), "Partition table type default to None\n");
  d->close(d);
}

TEST(Geometry, UpdateFromBootRecord) {
  std::vector<uint8_t> img(8 * 1024 * 1024);
  img[510] = 0x55;
  img[511] = 0xAA;
  img[11] = 0x00; // 512 bytes per sector
  img[12] = 0x02;
  img[24] = 32;   // sectors per track
  img[26] = 64;   // heads
  disk *d = mem_disk_open(img, "geo.img");
  d->arch = &arch_none;
  d->geometry_autodetect = 1;
  // The list now owns the disk, so the test does not call close on it.
  disk_list *l = add_disk(nullptr, d);
  update_geometry(l);
  EXPECT_EQ(d->geometry.sectors, 32u);
  EXPECT_EQ(d->geometry.heads, 64u);
  EXPECT_EQ(d->geometry.cylinders, 8u); // 16384 sectors / (64 * 32)
  // Without a boot record the geometry becomes 255/63 and cylinders round up.
  disk *blank = mem_disk_open(std::vector<uint8_t>(8 * 1024 * 1024), "blank-geo.img");
  blank->arch = &arch_none;
  blank->geometry_autodetect = 1;
  l = add_disk(l, blank);
  update_geometry(l);
  EXPECT_EQ(blank->geometry.heads, 255u);
  EXPECT_EQ(blank->geometry.sectors, 63u);
  // 16384 sectors / (255 * 63) is 1.02, rounded up so that the last sectors stay inside the
  // geometry.
  EXPECT_EQ(blank->geometry.cylinders, 2u);
  free_disk_list(l);
}

// A Sun label states heads and sectors per track itself; a damaged one may give one without the
// other, which must not become the disk's geometry (the cylinder count divides by both).
TEST(Geometry, SunLabelWithoutHeadsOrSectorsIsIgnored) {
  struct geometry_case {
    uint16_t heads, sectors;
    uint32_t want_heads, want_sectors;
    bool warned;
  };
  // With neither value the label states no geometry at all, so the default is used without a
  // warning; only a half-filled label is logged.
  const geometry_case cases[] = {
      {0, 8, 255, 63, true},
      {16, 0, 255, 63, true},
      {0, 0, 255, 63, false},
      {2, 8, 2, 8, false},
  };
  for (const geometry_case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.heads << " heads, " << c.sectors << " sectors");
    std::vector<uint8_t> img(64 * 1024);
    img[436] = (uint8_t)(c.heads >> 8);
    img[437] = (uint8_t)c.heads;
    img[438] = (uint8_t)(c.sectors >> 8);
    img[439] = (uint8_t)c.sectors;
    img[508] = 0xDA; // label magic
    img[509] = 0xBE;
    disk *d = mem_disk_open(img, "sun-geo.img");
    d->arch = &arch_sun;
    d->geometry_autodetect = 1;
    disk_list *l = add_disk(nullptr, d);
    log_capture log;
    update_geometry(l);
    EXPECT_EQ(d->geometry.heads, c.want_heads);
    EXPECT_EQ(d->geometry.sectors, c.want_sectors);
    // Rounds up: 64 KiB are 128 sectors, so 2 heads of 8 sectors give 143 / 8 / 2 = 8, and the
    // default gives 16192 / 63 / 255 = 1.
    EXPECT_EQ(d->geometry.cylinders, (128 + c.want_heads * c.want_sectors - 1) / c.want_sectors / c.want_heads);
    EXPECT_EQ(log.str().find("geometry of the Sun table ignored") != std::string::npos, c.warned) << log.str();
    free_disk_list(l);
  }
}

TEST(PositionUnit, ByTableTypeAndGeometry) {
  disk *d = mem_disk_open(std::vector<uint8_t>(4096), "pu.img");
  d->geometry = {10, 255, 63, 512};
  struct row {
    const arch_ops *arch;
    int unit;
  } rows[] = {{&arch_gpt, 1}, {&arch_mac, 1}, {&arch_humax, 1}, {&arch_i386, 2}, {&arch_none, 2}};
  for (const row &r : rows) {
    d->arch = r.arch;
    set_position_unit(d);
    EXPECT_EQ(d->position_unit, r.unit) << r.arch->name;
  }
  d->arch = &arch_i386;
  // With one head and one sector per track a cylinder is a single sector, so the three-part form
  // adds nothing and even an Intel table gets unit 1.
  d->geometry = {10, 1, 1, 512};
  set_position_unit(d);
  EXPECT_EQ(d->position_unit, 1);
  d->close(d);
}
