// The "Sun" and "Mac" table types over labels and partition maps built byte by byte on the memory
// disk, with small file-system structures inside their partitions.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "partition/fs_images.h"
#include "partition/table_test_util.h"

using namespace tabletest;

namespace {

// ---- Sun labels ---------------------------------------------------------------------------------

struct sun_slot {
  // The slot must be 0 to 7: the block count of slot 7 ends at byte 508, where the magic begins.
  // The start is counted in whole cylinders, but the length in single sectors.
  unsigned slot;
  uint16_t tag;
  uint32_t start_cylinder, blocks;
};

// A Sun label (heads x sectors per cylinder) in sector 0 of a disk of the given size, and the
// bytes of each `contents` placed at their offset.
std::vector<uint8_t> sun_disk(uint16_t heads, uint16_t sectors, const std::vector<sun_slot> &slots,
                              size_t bytes = 2 << 20) {
  // Whatever is not written below stays zero, so a slot the caller leaves out has tag 0 and no
  // blocks. The size must be at least 512 bytes to hold the label.
  std::vector<uint8_t> img(bytes, 0);
  // The text is 36 characters long and the zero fill ends it. It stays the same for every
  // geometry, so only the binary fields below follow the heads and sectors arguments.
  std::memcpy(img.data(), "test label cyl 256 alt 0 hd 4 sec 32", 36);
  write_be16(img.data(), 432, 256);
  write_be16(img.data(), 436, heads);
  write_be16(img.data(), 438, sectors);
  for (const sun_slot &s : slots) {
    // Tags lie in one table and start/length pairs in another. Slot 4 has its tag at 142 + 16 =
    // 158, its start at 444 + 32 = 476 and its length at 480.
    write_be16(img.data(), 142 + 4 * s.slot, s.tag);
    write_be32(img.data(), 444 + 8 * s.slot, s.start_cylinder);
    write_be32(img.data(), 448 + 8 * s.slot, s.blocks);
  }
  write_be16(img.data(), 508, 0xDABE);
  return img;
}

// The function returns void because ASSERT_LE needs that. A failed assertion leaves only this
// function, so the calling test goes on with an image that lacks the contents.
void place(std::vector<uint8_t> &img, uint64_t at, const std::vector<uint8_t> &bytes) {
  ASSERT_LE(at + bytes.size(), img.size());
  // An empty vector may give a null data pointer, which must not reach memcpy. Rows without
  // contents rely on this to leave their partition zeroed.
  if (!bytes.empty())
    std::memcpy(img.data() + at, bytes.data(), bytes.size());
}

// ---- Mac partition maps -------------------------------------------------------------------------

struct mac_entry {
  // The strings are borrowed and need to live only until mac_disk has copied them. Name comes
  // before type here, while the rows of some tests list the type first.
  const char *name, *type;
  uint32_t start, blocks;
};

// Block 0 ("ER" unless er is false) and one "PM" entry per block from 1; entry 1 announces
// map_count entries (the number of entries when 0).
std::vector<uint8_t> mac_disk(const std::vector<mac_entry> &entries, size_t blocks = 4096, uint32_t map_count = 0,
                              bool er = true) {
  // The disk needs more blocks than entries, since entry k is written to block k without a bounds
  // check. Five entries just fit on 6 blocks.
  std::vector<uint8_t> img(blocks * 512, 0);
  if (er) {
    img[0] = 'E';
    img[1] = 'R';
    write_be16(img.data(), 2, 512);
  }
  for (size_t k = 1; k <= entries.size(); k++) {
    uint8_t *e = img.data() + k * 512;
    const mac_entry &m = entries[k - 1];
    e[0] = 'P';
    e[1] = 'M';
    // The count goes into every entry, not just the first. As 0 selects the number of entries, a
    // test that wants a real 0 on the disk has to patch the image afterwards.
    write_be32(e, 4, map_count != 0 ? map_count : (uint32_t)entries.size());
    write_be32(e, 8, m.start);
    write_be32(e, 12, m.blocks);
    // A text of 32 characters fills its field and gets no NUL, and a longer one is cut. Shorter
    // texts are ended by the zero fill.
    std::memcpy(e + 16, m.name, std::min<size_t>(32, std::strlen(m.name)));
    std::memcpy(e + 48, m.type, std::min<size_t>(32, std::strlen(m.type)));
  }
  return img;
}

// The lines come in list order, which for a Mac map can differ from the order in which the entries
// were read and printed.
std::vector<std::string> lines_of(const list_owner &l, const disk *d) {
  std::vector<std::string> v;
  for (const partition *p : l.parts())
    v.push_back(line_of(p, d));
  return v;
}

} // namespace

// ---- Sun ----------------------------------------------------------------------------------------

TEST(SunRead, UsedSlotsBecomePartitionsNumberedFromZero) {
  // 4 heads x 32 sectors: a cylinder is 64 KiB.
  disk_owner d(sun_disk(4, 32,
                        {{0, 3, 1, 256},      // SunOS swap: no test
                         {1, 0, 2, 100},      // tag 0: empty however many blocks
                         {2, 5, 0, 4096},     // whole disk: not a partition
                         {3, 0x83, 3, 0},     // no blocks: empty
                         {4, 10, 4, 128},     // SunOS cachefs: no test
                         {7, 0x0F, 20, 64}})); // a tag without a name
  // The list is declared after the disk, so it is destroyed first, while the disk is still open.
  list_owner l(arch_sun.read(d, 0, 0));
  // Slots 0, 4 and 7 remain; 1, 2 and 3 drop out for their tag or their zero length. The assertion
  // is fatal because the loop below indexes three elements.
  ASSERT_EQ(l.count(), 3u);
  struct want {
    uint32_t order, tag;
    uint64_t offset, size;
    const char *type;
  } wanted[] = {{0, 3, 1 * 65536, 256 * 512, " SunOS swap           "},
                {4, 10, 4 * 65536, 128 * 512, " SunOS cachefs        "},
                {7, 0x0F, 20 * 65536, 64 * 512, " Sys=0F               "}};
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE("slot " + std::to_string(wanted[i].order));
    const partition *p = l.parts()[i];
    // The number is that of the slot in the label, so the gaps stay: 0, 4, 7 and not 0, 1, 2.
    EXPECT_EQ(p->order, wanted[i].order);
    EXPECT_EQ(p->part_type_sun, wanted[i].tag);
    EXPECT_EQ(p->part_offset, wanted[i].offset);
    EXPECT_EQ(p->part_size, wanted[i].size);
    EXPECT_EQ(p->status, STATUS_PRIM);
    EXPECT_EQ(p->arch, &arch_sun);
    // The 26 characters are a blank, one digit, " P" and the 22 characters of the padded type
    // text. The rest of the line is not compared here.
    EXPECT_EQ(line_of(p, d).substr(0, 26), " " + std::to_string(wanted[i].order) + " P" + wanted[i].type);
  }
  // This also shows that the reader prints one line for each partition it keeps, in list order,
  // and nothing for the slots it drops.
  EXPECT_EQ(buffer_lines(), lines_of(l, d));
}

TEST(SunRead, SectorSizeScalesOffsetsAndSizes) {
  disk_owner d(sun_disk(2, 8, {{1, 0x0F, 3, 10}}, 1 << 20), 4096);
  list_owner l(arch_sun.read(d, 0, 0));
  ASSERT_EQ(l.count(), 1u);
  // The label counts in sectors of the disk, not in fixed 512-byte units: 3 cylinders of 2 x 8
  // sectors are 48 sectors, or 196608 bytes at 4096 each.
  EXPECT_EQ(l.parts()[0]->part_offset, 3u * 2 * 8 * 4096);
  EXPECT_EQ(l.parts()[0]->part_size, 10u * 4096);
}

TEST(SunRead, Refusals) {
  std::vector<uint8_t> wrong_magic = sun_disk(4, 32, {{0, 0x83, 1, 256}});
  // This stores the bytes BE DA, which a little-endian read would take for the right magic. The
  // row fails if the reader uses the wrong byte order.
  write_be16(wrong_magic.data(), 508, 0xBEDA);
  struct row {
    const char *what;
    std::vector<uint8_t> img;
    uint32_t sector_size;
    // The full content expected in the buffer after the read. An empty string stands for an empty
    // line, as in the one before the read error.
    std::vector<std::string> buffer;
  } rows[] = {
      {"no magic", std::vector<uint8_t>(1 << 20, 0), 512, {"Bad SUN partition"}},
      {"magic byte-swapped", wrong_magic, 512, {"Bad SUN partition"}},
      {"short disk", std::vector<uint8_t>(300, 0), 512, {"", "Partition: Read error"}},
      {"256-byte sectors", sun_disk(4, 32, {{0, 0x83, 1, 256}}), 256, {"left over"}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    msg_buffer_reset();
    // The old line shows whether the reader cleared the buffer. It is gone in the first three rows
    // but survives with 256-byte sectors, where the refusal comes before the clearing.
    msg_buffer_add("left over\n");
    disk_owner d(r.img, r.sector_size);
    EXPECT_EQ(arch_sun.read(d, 0, 0), nullptr);
    EXPECT_EQ(buffer_lines(), r.buffer);
  }
}

TEST(SunRead, SlotBeyondAnyAddressableSectorIsSkipped) {
  // 0xFFFFFFFF cylinders of 0xFFFF x 0xFFFF sectors: past 64 bits of bytes.
  disk_owner d(sun_disk(0xFFFF, 0xFFFF, {{0, 0x0F, 0, 64}, {1, 0x0F, 0xFFFFFFFF, 64}}));
  // The capture has to exist before the read, or the message about the skipped slot would be
  // missed.
  log_capture log;
  list_owner l(arch_sun.read(d, 0, 0));
  // Slot 0 starts at cylinder 0, which is byte 0 under any geometry, so it is kept. For slot 1 the
  // sector number is still just below 2^64, and only the step to bytes overflows.
  ASSERT_EQ(l.count(), 1u);
  EXPECT_EQ(l.parts()[0]->order, 0u);
  EXPECT_TRUE(log.has("Sun label: slot 1 starts beyond any addressable sector, skipped\n")) << log.str();
}

TEST(SunCheckPart, FileSystemsByTag) {
  // Slot 0 at cylinder 1 (64 KiB), 2048 blocks, with the structure of each row at its start.
  struct row {
    const char *what;
    uint16_t tag;
    std::vector<uint8_t> contents;
    int kind;                // UP_UNKNOWN when the check fails
    const char *marker;      // message before the partition line; null for none
  } rows[] = {
      {"ext2 in Linux native", 0x83,
       [] {
         // An ext superblock lies 1024 bytes into its volume, so the first half of the buffer
         // stays zero and the superblock starts in the second.
         std::vector<uint8_t> b(2048, 0);
         fstest::ext_params e;
         e.blocks = 1024; // 1 MiB: within the partition
         const std::vector<uint8_t> sb = fstest::ext_superblock(e);
         std::memcpy(b.data() + 1024, sb.data(), sb.size());
         return b;
       }(),
       UP_EXT2, nullptr},
      {"empty Linux native", 0x83, {}, UP_UNKNOWN, "No EXT2, JFS, Reiser, cramfs or XFS marker"},
      {"UFS in SunOS root", 2, fstest::ufs(8192, 0x011954, true), UP_UFS, nullptr},
      {"empty SunOS var", 7, {}, UP_UNKNOWN, nullptr},
      {"swap in Linux swap", 0x82, fstest::swap_area(4086, "SWAPSPACE2"), UP_SWAP2, nullptr},
      {"empty Linux swap", 0x82, {}, UP_UNKNOWN, nullptr},
      {"LVM2 in Linux LVM", 0x8E, fstest::lvm2(), UP_LVM2, nullptr},
      {"md 1.2 in Linux raid", 0xFD, fstest::md12({0, 1}), UP_MD1, nullptr},
      {"empty Linux raid", 0xFD, {}, UP_UNKNOWN, nullptr},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    // The partition covers bytes 65536 to 1114112, inside the default 2 MiB disk. Its 2048 sectors
    // are exactly the 1 MiB that the ext2 row claims.
    std::vector<uint8_t> img = sun_disk(4, 32, {{0, r.tag, 1, 2048}});
    place(img, 65536, r.contents);
    disk_owner d(img);
    log_capture log;
    list_owner l(arch_sun.read(d, 0, 0));
    ASSERT_EQ(l.count(), 1u);
    const partition *p = l.parts()[0];
    // A failed check must leave the kind unknown but must not drop the partition, so the count
    // above is 1 for every row.
    EXPECT_EQ(p->upart_type, r.kind);
    // The entry's fields survive a recogniser that rejected the partition.
    EXPECT_EQ(p->part_type_sun, r.tag);
    EXPECT_EQ(p->order, 0u);
    EXPECT_EQ(p->status, STATUS_PRIM);
    EXPECT_EQ(p->part_offset, 65536u);
    EXPECT_EQ(p->part_size, 2048u * 512);
    // Taken after the read, so each line in the buffer is compared with the partition in its final
    // state.
    const std::string line = line_of(p, d);
    char failed[64];
    // The tag is printed as at least two hex digits, so tag 7 gives "07" and tag 0x83 gives "83".
    std::snprintf(failed, sizeof(failed), "check_part_sun failed for partition type %02X\n", r.tag);
    if (r.kind != UP_UNKNOWN) {
      EXPECT_EQ(buffer_lines(), std::vector<std::string>{line});
      EXPECT_FALSE(log.has(failed));
    } else {
      // A failed check prints the partition once itself, and the reader prints it again. The empty
      // Linux native row therefore gives three lines with its marker, and the empty Linux swap row
      // two.
      std::vector<std::string> want;
      if (r.marker != nullptr)
        want.push_back(r.marker);
      want.push_back(line); // from the failed check
      want.push_back(line); // from the reader
      EXPECT_EQ(buffer_lines(), want);
      EXPECT_TRUE(log.has(failed)) << log.str();
    }
  }
}

TEST(NoTestTypes, LoggedAtVerboseAboveZeroOnly) {
  // Codes without a check: accepted as they are, with a log line at verbose 1 for those the
  // table does not list as "no test needed".
  std::vector<uint8_t> img(1 << 20, 0);
  disk_owner d(img);
  struct row {
    const arch_ops *arch;
    unsigned code;
    const char *log; // at verbose 1; "" for none
  } rows[] = {
      {&arch_sun, 3, "check_part_sun 2 type 03: no test\n"},
      {&arch_sun, 5, "check_part_sun 2 type 05: no test\n"},
      {&arch_sun, 0x0F, "check_part_sun 2 type 0F: no test\n"},
      {&arch_mac, 200, "check_part_mac 2 type C8: no test\n"},
      {&arch_mac, 4, ""},
      {&arch_mac, 8, ""},
      {&arch_mac, 12, ""},
      {&arch_mac, 130, ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.arch->name) + " " + std::to_string(r.code));
    // This partition belongs to no list, so the loop must free it. The checks below are EXPECT and
    // not ASSERT so that the free at the end is reached.
    partition *p = new_partition(r.arch);
    p->order = 2;
    p->part_offset = 65536;
    p->part_size = 65536;
    // Both type fields get the code, so one setup serves either table: each check finds the value
    // in the field it uses.
    p->part_type_sun = p->part_type_mac = r.code;
    msg_buffer_reset();
    log_capture log;
    EXPECT_EQ(r.arch->check_part(d, 0, p, 0), 0);
    EXPECT_EQ(log.str(), "");
    // The capture holds the output of both calls. As the first call logged nothing, the full text
    // must equal the message of this one.
    EXPECT_EQ(r.arch->check_part(d, 1, p, 0), 0);
    EXPECT_EQ(log.str(), r.log);
    EXPECT_EQ(msg_buffer_count(), 0u);
    free_partition(p);
  }
}

TEST(SunGeometry, HeadsSectorsAndCylindersFromTheLabel) {
  // The heads and sectors differ from the 4 and 32 in the label's text, so the expected 16 and 63
  // can come only from the binary fields. A single sector is enough, as the call takes a buffer
  // and no disk.
  const std::vector<uint8_t> label = sun_disk(16, 63, {{0, 0x83, 1, 256}}, 512);
  // Starting from zero makes a field that the call does not set visible as 0, which the sector
  // size check below depends on.
  disk_geometry g{};
  EXPECT_EQ(arch_sun.geometry(label.data(), 0, &g), 0);
  EXPECT_EQ(g.heads, 16u);
  EXPECT_EQ(g.sectors, 63u);
  EXPECT_EQ(g.cylinders, 256u);
  EXPECT_EQ(g.bytes_per_sector, 0u); // the disk's own sector size stays
  const std::vector<uint8_t> none(512, 0);
  disk_geometry untouched{};
  // A sector without the magic also returns 0, so the return value does not tell a caller whether
  // a geometry was found. The fields stay as they were.
  EXPECT_EQ(arch_sun.geometry(none.data(), 0, &untouched), 0);
  EXPECT_EQ(untouched.sectors, 0u);
}

// ---- Mac ----------------------------------------------------------------------------------------

TEST(MacRead, MapEntriesBecomePartitions) {
  // A FAT16 volume in the DOS_FAT_32 entry; the others hold nothing their type would check.
  fstest::fat_params fat;
  // The number of clusters decides the FAT type, and 5000 lies in the FAT16 range. That is why an
  // entry typed DOS_FAT_32 is expected to be recognised as FAT16.
  fat.clusters = 5000;
  const std::vector<uint8_t> volume = fstest::fat_image(fat);
  const uint32_t fat_blocks = (uint32_t)(volume.size() / 512);
  // Entry 3 starts at block 64 and entry 2 at block 2048, so map order and disk order differ. The
  // test needs this to tell the two apart.
  std::vector<uint8_t> img = mac_disk({{"Apple", "Apple_partition_map", 1, 63},
                                       {"data", "DOS_FAT_32", 2048, fat_blocks},
                                       {"Extra", "Apple_Free", 64, 1984},
                                       {"swap", "Apple_UNIX_SVR2", 2048 + fat_blocks, 1024}},
                                      16384);
  place(img, 2048 * 512, volume);
  disk_owner d(img);
  list_owner l(arch_mac.read(d, 0, 0));
  ASSERT_EQ(l.count(), 4u);
  // In disk order; each numbered by its map block, named by its entry.
  struct want {
    uint32_t order, code;
    uint64_t offset, size;
    const char *label;
    int kind;
  } wanted[] = {{1, 6, 512, 63 * 512, "Apple", UP_UNKNOWN},
                {3, 4, 64 * 512, 1984 * 512, "Extra", UP_UNKNOWN},
                {2, 13, 2048 * 512, (uint64_t)fat_blocks * 512, "data", UP_FAT16},
                {4, 130, (2048ull + fat_blocks) * 512, 1024 * 512, "swap", UP_UNKNOWN}};
  for (size_t i = 0; i < 4; i++) {
    SCOPED_TRACE(wanted[i].label);
    const partition *p = l.parts()[i];
    EXPECT_EQ(p->order, wanted[i].order);
    EXPECT_EQ(p->part_type_mac, wanted[i].code);
    EXPECT_EQ(p->part_offset, wanted[i].offset);
    EXPECT_EQ(p->part_size, wanted[i].size);
    EXPECT_STREQ(p->part_label, wanted[i].label);
    EXPECT_EQ(p->upart_type, wanted[i].kind);
    EXPECT_EQ(p->status, STATUS_PRIM);
  }
  // Lines in map order, as the entries were read.
  const std::vector<std::string> lines = lines_of(l, d);
  // The list is sorted by offset, so lines[1] belongs to map entry 3 and lines[2] to map entry 2.
  // Swapping them restores map order.
  EXPECT_EQ(buffer_lines(), (std::vector<std::string>{lines[0], lines[2], lines[1], lines[3]}));
  EXPECT_NE(lines[2].find(" DOS_FAT_32 "), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find(" [data]"), std::string::npos) << lines[2];
}

TEST(MacRead, TypeTextsToCodes) {
  struct row {
    // The name matters only for Apple_UNIX_SVR2: "swap" and "Swap" give 130, but "SWAP" and other
    // names give 131. Code 8 is the result for a type text that is not recognised, and "apple_hfs"
    // shows that case counts.
    const char *type, *name;
    unsigned code;
  } rows[] = {
      {"Apple_UNIX_SVR2", "swap", 130},     {"Apple_UNIX_SVR2", "Swap", 130},
      {"Apple_UNIX_SVR2", "SWAP", 131},     {"Apple_UNIX_SVR2", "root", 131},
      {"Apple_Bootstrap", "boot", 9},       {"Apple_Scratch", "s", 130},
      {"Apple_Driver", "d", 10},            {"Apple_Driver43", "d", 1},
      {"Apple_Driver_ATA", "d", 2},         {"Apple_Driver_IOKit", "d", 3},
      {"Apple_Free", "", 4},                {"Apple_FWDriver", "d", 5},
      {"Apple_partition_map", "Apple", 6},  {"Apple_Patches", "p", 7},
      {"Apple_HFS", "Macintosh HD", 175},   {"Apple_MFS", "m", 11},
      {"Apple_PRODOS", "p", 12},            {"DOS_FAT_32", "dos", 13},
      {"Apple_HFSX", "x", 8},               {"apple_hfs", "x", 8},
      // A type text filling its whole field, with no NUL after it.
      {"Apple_partition_map_and_more_32b", "x", 8},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.type) + " / " + r.name);
    // The row holds type then name, while mac_entry takes name then type, hence the swap. The
    // single entry describes no map, which the reader accepts.
    disk_owner d(mac_disk({{r.name, r.type, 64, 64}}, 256));
    log_capture log(LOG_ERROR);
    list_owner l(arch_mac.read(d, 0, 0));
    ASSERT_EQ(l.count(), 1u);
    EXPECT_EQ(l.parts()[0]->part_type_mac, r.code);
    // Unknown type texts go to the log as they stand.
    EXPECT_EQ(log.has(std::string(r.type) + "\n"), r.code == 8) << log.str();
  }
}

TEST(MacRead, MapWalk) {
  const mac_entry map = {"Apple", "Apple_partition_map", 1, 63};
  // Entries at different places: equal ones would be merged into one partition.
  auto free_space = [](uint32_t start) { return mac_entry{"Extra", "Apple_Free", start, 64}; };
  const mac_entry f1 = free_space(64), f2 = free_space(128), f3 = free_space(192), f4 = free_space(256);
  // The image is taken by value, so the patch changes a copy. The signature must have at least two
  // characters, as exactly two bytes are copied.
  auto with_pm_at = [](std::vector<uint8_t> img, size_t block, const char *sig) {
    std::memcpy(img.data() + block * 512, sig, 2);
    return img;
  };
  struct row {
    const char *what;
    std::vector<uint8_t> img;
    // Map block numbers in ascending order. On the 6-block disk the free entries start at block 64
    // and beyond, yet all five are expected: lying past the end of the disk does not remove an
    // entry.
    std::vector<uint32_t> orders;
    std::vector<std::string> messages; // lines of the buffer other than partition lines
  } rows[] = {
      // Entry 1 says 3: block 4 is not read though it holds an entry.
      {"count 3, entry at block 4", mac_disk({map, f1, f2, f3}, 64, 3), {1, 2, 3}, {}},
      // Entry 1 says 1000 on a disk of 6 blocks: the walk ends with the disk.
      {"count beyond the disk", mac_disk({map, f1, f2, f3, f4}, 6, 1000),
       {1, 2, 3, 4, 5}, {}},
      {"count 0 still reads entry 1", mac_disk({map, f1}, 64, 0xFFFFFFFF) /* patched below */, {1}, {}},
      {"bad signature in block 3", with_pm_at(mac_disk({map, f1, f2, f3}, 64), 3, "XX"),
       {1, 2}, {"read_part_mac: bad DPME signature"}},
      {"no ER in block 0", mac_disk({map, f1}, 64, 0, false), {1, 2},
       {"Bad MAC partition, invalid block0 signature"}},
  };
  // This sets the count in entry 1 to zero, which mac_disk cannot do itself. The index is that of
  // the "count 0" row, so it must change if a row is put before it.
  write_be32(rows[2].img.data(), 512 + 4, 0);
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    disk_owner d(r.img);
    list_owner l(arch_mac.read(d, 0, 0));
    std::vector<uint32_t> orders;
    for (const partition *p : l.parts())
      orders.push_back(p->order);
    // The list is ordered by position on the disk, while the expected numbers are in map order.
    std::sort(orders.begin(), orders.end());
    EXPECT_EQ(orders, r.orders);
    std::vector<std::string> messages;
    const std::vector<std::string> lines = lines_of(l, d);
    // Dropping the lines that match a partition leaves the messages, still in the order in which
    // they were added.
    for (const std::string &b : buffer_lines())
      if (std::find(lines.begin(), lines.end(), b) == lines.end())
        messages.push_back(b);
    EXPECT_EQ(messages, r.messages);
  }
}

TEST(MacRead, AHugeEntryCountIsCutAtTheLargestRealMap) {
  // 5,000 "PM" entries, entry 1 saying 2^32 - 1: the walk stops after 4,096 with a log line.
  std::vector<mac_entry> entries;
  // Each entry starts 8 blocks after the one before, so no two are equal and none are merged.
  // Merging would lower the count tested below.
  for (uint32_t i = 0; i < 5000; i++)
    entries.push_back({"Extra", "Apple_Free", 8192 + i * 8, 8});
  std::vector<uint8_t> img = mac_disk(entries, 5004);
  // Only entry 1 gets the huge count; the others keep 5000.
  write_be32(img.data(), 512 + 4, 0xFFFFFFFF);
  log_capture log;
  disk_owner d(img);
  list_owner l(arch_mac.read(d, 0, 0));
  // Entry 4097 also has a valid signature and its block exists, so it is the limit that ends the
  // walk and not a bad entry or the end of the disk.
  EXPECT_EQ(l.parts().size(), 4096u);
  EXPECT_TRUE(log.has("read_part_mac: the map says 4294967295 entries, only the first 4096 are read\n")) << log.str();
}

TEST(MacRead, Refusals) {
  struct row {
    const char *what;
    std::vector<uint8_t> img;
    std::vector<std::string> buffer;
  } rows[] = {
      {"no entry in block 1", mac_disk({}, 64), {"read_part_mac: bad DPME signature"}},
      {"neither ER nor PM", std::vector<uint8_t>(1 << 20, 0),
       {"Bad MAC partition, invalid block0 signature", "read_part_mac: bad DPME signature"}},
      {"block 0 only", mac_disk({}, 1), {}},
      {"shorter than block 0", std::vector<uint8_t>(511, 0), {}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    // Nothing resets the buffer here, and no row expects this line afterwards. The reader must
    // clear the buffer even when it cannot read a whole block 0.
    msg_buffer_add("left over\n");
    disk_owner d(r.img);
    EXPECT_EQ(arch_mac.read(d, 0, 0), nullptr);
    EXPECT_EQ(buffer_lines(), r.buffer);
  }
}

TEST(MacRead, NamesBecomePrintableLabels) {
  // Mac Roman bytes and control characters in a name are not carried into the label.
  disk_owner d(mac_disk({{"Caf\x8E\n\x01x", "Apple_Free", 64, 64}}, 256));
  list_owner l(arch_mac.read(d, 0, 0));
  ASSERT_EQ(l.count(), 1u);
  // Each of the three unprintable bytes becomes one question mark, so the label keeps the 7
  // characters of the name.
  EXPECT_STREQ(l.parts()[0]->part_label, "Caf???x");
}

TEST(MacCheckPart, FileSystemsByCode) {
  fstest::fat_params fat;
  fat.clusters = 5000;
  struct row {
    const char *what, *type;
    std::vector<uint8_t> contents;
    int kind;
    // The text must match exactly: the Mac check writes "ext2" where the Sun check writes "EXT2".
    const char *marker;
  } rows[] = {
      {"FAT in DOS_FAT_32", "DOS_FAT_32", fstest::fat_image(fat), UP_FAT16, nullptr},
      {"empty DOS_FAT_32", "DOS_FAT_32", {}, UP_UNKNOWN, nullptr},
      {"ext2 in a Unix entry", "Apple_UNIX_SVR2",
       [] {
         std::vector<uint8_t> b(2048, 0);
         fstest::ext_params e;
         e.blocks = 1024; // 1 MiB: within the partition
         const std::vector<uint8_t> sb = fstest::ext_superblock(e);
         std::memcpy(b.data() + 1024, sb.data(), sb.size());
         return b;
       }(),
       UP_EXT2, nullptr},
      {"empty Unix entry", "Apple_UNIX_SVR2", {}, UP_UNKNOWN, "No ext2, JFS, Reiser, cramfs or XFS marker"},
      {"HFS+ in Apple_HFS", "Apple_HFS", fstest::hfsplus(false, true), UP_HFSP, nullptr},
      {"HFSX in Apple_HFS", "Apple_HFS", fstest::hfsplus(true, true), UP_HFSX, nullptr},
      {"HFS in Apple_HFS", "Apple_HFS", fstest::hfs(), UP_HFS, nullptr},
      {"empty Apple_HFS", "Apple_HFS", {}, UP_UNKNOWN, nullptr},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    // At least 1 MiB, so that the ext2 volume fits, and more when the contents are larger. The
    // division rounds down, but place would fail if a remainder did not fit.
    const uint32_t blocks = std::max<uint32_t>(2048, (uint32_t)(r.contents.size() / 512));
    std::vector<uint8_t> img =
        mac_disk({{"Apple", "Apple_partition_map", 1, 63}, {"vol", r.type, 64, blocks}}, 64 + blocks);
    place(img, 64 * 512, r.contents);
    disk_owner d(img);
    log_capture log;
    list_owner l(arch_mac.read(d, 0, 0));
    ASSERT_EQ(l.count(), 2u);
    // The map entry starts at block 1 and this one at block 64, so it is second in disk order too.
    const partition *p = l.parts()[1];
    EXPECT_EQ(p->upart_type, r.kind);
    EXPECT_EQ(p->order, 2u);
    EXPECT_EQ(p->part_offset, 64u * 512);
    EXPECT_EQ(p->part_size, (uint64_t)blocks * 512);
    EXPECT_STREQ(p->part_label, "vol");
    const std::string map_line = line_of(l.parts()[0], d);
    const std::string line = line_of(p, d);
    char failed[64];
    // The code comes from the partition because the row has only the type text. "Apple_UNIX_SVR2"
    // with the name "vol" gives 131, printed as "83".
    std::snprintf(failed, sizeof(failed), "check_part_mac failed for partition type %02X\n", p->part_type_mac);
    // The map entry is read first and has no check to fail, so its line appears once and ahead of
    // the others.
    std::vector<std::string> want{map_line};
    if (r.kind == UP_UNKNOWN) {
      if (r.marker != nullptr)
        want.push_back(r.marker);
      want.push_back(line);
      EXPECT_TRUE(log.has(failed)) << log.str();
    } else {
      EXPECT_FALSE(log.has(failed)) << log.str();
    }
    // The reader's own line comes last in both cases, so a partition whose check failed shows up
    // twice.
    want.push_back(line);
    EXPECT_EQ(buffer_lines(), want);
  }
}
