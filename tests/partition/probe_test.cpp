// The "None" table type: the whole-disk probe (its places, its order, the backup places, the md places
// at the end) and the type's other slots.
#include <gtest/gtest.h>

#include "fs_images.h"
#include "fs_test_util.h"

using namespace fstest;

namespace {

// The probe's one partition, checked for the fields every read sets.
struct probed {
  // No kind is -1, so a probe that returned no partition cannot pass a later comparison.
  int kind = -1;
  std::string info, label, messages, log;
  uint64_t sb_offset = 0;
  uint32_t blocksize = 0;
};

// Wraps the image in a disk, reads it with the None type and copies the results out, because the
// partition, the disk and the captured log all end with this function. What must hold for every
// None read is checked here: one entry that spans the whole disk from byte 0, primary, without an
// order number.
probed probe(const image &img, int verbose = 0, uint32_t ss = 512) {
  disk_owner d(img, ss);
  fs_log_capture log;
  none_read r(d, verbose);
  probed out;
  EXPECT_NE(r.part(), nullptr);
  // The check above does not stop the function: a fatal gtest assertion needs a void return type,
  // so the null case is left by hand.
  if (r.part() == nullptr)
    return out;
  const partition *p = r.part();
  EXPECT_EQ(r.l->next, nullptr);
  EXPECT_EQ(p->part_offset, 0u);
  EXPECT_EQ(p->part_size, d->disk_size);
  EXPECT_EQ(p->order, 255u);
  EXPECT_EQ(p->status, STATUS_PRIM);
  EXPECT_EQ(p->arch, &arch_none);
  out.kind = p->upart_type;
  out.info = p->info;
  out.label = p->fsname;
  out.sb_offset = p->sb_offset;
  out.blocksize = p->blocksize;
  out.messages = buffer_text();
  out.log = log.str();
  return out;
}

// Works on its own copy of img; a part that reaches past the end makes the copy grow with zeros
// first.
image with_at(image img, size_t at, const image &part) {
  if (img.size() < at + part.size())
    img.resize(at + part.size(), 0);
  std::memcpy(img.data() + at, part.data(), part.size());
  return img;
}

} // namespace

TEST(Probe, EmptyDiskIsOneUnknownPartition) {
  const probed r = probe(blank(2 << 20));
  EXPECT_EQ(r.kind, UP_UNKNOWN);
  EXPECT_EQ(r.info, "");
  EXPECT_EQ(r.label, "");
  EXPECT_TRUE(contains(r.messages, " Unknown ")) << r.messages;
  EXPECT_EQ(std::count(r.messages.begin(), r.messages.end(), '\n'), 1);
  // Nothing to read at all.
  const probed e = probe(image{});
  EXPECT_EQ(e.kind, UP_UNKNOWN);
}

// Verbose level 3 logs each step. Steps are named after the sector they look at, and the low ones
// run backwards: 2, 1, 0, then 8 and up.
TEST(Probe, StepsRunInOrder) {
  const probed r = probe(blank(2 << 20), 3);
  const char *steps[] = {"search_type_2 lba=0\n",  "search_type_1 lba=0\n",   "search_type_0 lba=0\n",
                         "search_type_8 lba=0\n",  "search_type_16 lba=0\n",  "search_type_64 lba=0\n",
                         "search_type_128 lba=0\n", "search_type_2048 lba=0\n"};
  size_t at = 0;
  for (const char *s : steps) {
    // Each search starts at the last match, so a step logged too early is missed. The text up to
    // lba keeps search_type_2 from matching search_type_2048.
    const size_t found = r.log.find(s, at);
    ASSERT_NE(found, std::string::npos) << s << " in order; log:\n" << r.log;
    at = found;
  }
}

// One row for each structure, with the step that has to find it. A step number is a sector, so
// step 16 is byte 8192, step 128 is byte 65536 and step 2048 is 1 MiB.
TEST(Probe, EachPlaceFindsItsFileSystem) {
  fat_params fat12;
  fat12.media = 0xF0;
  fat12.label = "FLOPPY     ";
  image os2 = blank(4096);
  put_text(os2, 54, "FAT     ");
  os2[510] = 0x55;
  os2[511] = 0xAA;
  // Turns the 1.2 layout, with its superblock at byte 4096, into 1.1 with the superblock at byte
  // 0. The field at 144 holds the superblock's own sector and must follow the move, or it would
  // name a place where the superblock no longer is.
  image md11 = md12({0, 1});
  md11.erase(md11.begin(), md11.begin() + 4096);
  write_le64(md11.data(), 144, 0);
  md11.resize(8192);
  image ext = blank(4096);
  ext_params es;
  es.label = "root";
  ext = with_at(ext, 1024, ext_superblock(es));
  const struct {
    const char *what;
    image img;
    int kind;
    const char *info;
    const char *label;
  } rows[] = {
      {"FAT12 (step 0)", fat_image(fat12), UP_FAT12, "FAT12, blocksize=512", "FLOPPY"},
      {"NTFS (step 0)", ntfs_image(8191, u"Windows"), UP_NTFS, "NTFS, blocksize=4096", "Windows"},
      {"exFAT (step 0)", exfat_image(8192, u"USB"), UP_EXFAT, "exFAT, blocksize=4096", "USB"},
      {"OS/2 boot manager (step 0)", os2, UP_OS2MB, "", ""},
      {"HPFS (step 0)", hpfs(), UP_HPFS, "", ""},
      {"swap (step 0)", swap_area(4086, "SWAPSPACE2"), UP_SWAP2, "SWAP2 version 1, pagesize=4096", "swappy"},
      {"LVM (step 0)", lvm1(), UP_LVM, "LVM", ""},
      {"Netware (step 0)", netware(), UP_NETWARE, "", ""},
      {"XFS (step 0)", xfs(4), UP_XFS4, "XFS 6.2+ - bitmap version blocksize=4096", "xfsdata"},
      {"FATX (step 0)", fatx(), UP_FATX, "FATX", ""},
      {"LUKS (step 0)", luks(1), UP_LUKS, "LUKS 1", ""},
      {"md 1.1 (step 0)", md11, UP_MD1, "md 1.x L.Endian Raid 1 - Array Slot : 1 (0, 1)", "host:data"},
      {"WBFS (step 0)", wbfs(), UP_WBFS, "WBFS", ""},
      {"cramfs (step 0)", cramfs(0), UP_CRAMFS, "cramfs", "Compressed"},
      {"BSD (step 1)", bsd(8), UP_FREEBSD, "", "bsdpack"},
      {"OpenBSD (step 1)", bsd(16), UP_OPENBSD, "", "bsdpack"},
      {"BeFS (step 1)", befs(), UP_BEFS, "BeFS blocksize=2048", "BeVolume"},
      {"cramfs (step 1)", cramfs(512), UP_CRAMFS, "cramfs", "Compressed"},
      {"SysV (step 1)", sysv(true), UP_SYSV4, "SysV4", ""},
      {"LVM2 (step 1)", lvm2(), UP_LVM2, "LVM2", ""},
      {"Sun (step 1)", sun_vtoc(), UP_SUN, "", ""},
      {"ext2 (step 2)", ext, UP_EXT2, "ext2 blocksize=1024", "root"},
      {"HFS (step 2)", hfs(), UP_HFS, "HFS blocksize=4096", "Macky"},
      {"HFS+ (step 2)", hfsplus(false, true), UP_HFSP, "HFS+ blocksize=4096 + Backup", ""},
      {"md 1.2 (step 8)", md12({0, 1}), UP_MD1, "md 1.x L.Endian Raid 1 - Array Slot : 1 (0, 1)", "host:data"},
      {"UFS (step 16)", ufs(8192, 0x011954, true), UP_UFS, "UFS1 blocksize=2048", ""},
      {"ZFS (step 16)", zfs(), UP_ZFS, "ZFS 757 (Data size unknown)", ""},
      {"JFS (step 64)", jfs(), UP_JFS, "JFS 2, blocksize=4096", "jfsvol"},
      {"ISO (after step 64)", iso(), UP_ISO, "ISO9660 blocksize=2048", "MY_DISC"},
      {"ReiserFS (step 128)", reiser("ReIsEr2Fs", 2, 1), UP_REISER36,
       "ReiserFS 3.6 with standard journal blocksize=4096", "reiserlab"},
      {"Reiser4 (step 128)", reiser4(), UP_REISER4, "ReiserFS 4 blocksize=4096", "r4vol"},
      {"UFS2 (step 128)", ufs(65536, 0x19540119, false), UP_UFS2_LE, "UFS2 blocksize=2048", "ufsvol"},
      {"btrfs (step 128)", btrfs(), UP_BTRFS, "btrfs blocksize=4096", "btrdata"},
      {"GFS2 (step 128)", gfs2(), UP_GFS2, "", ""},
      {"VMFS (step 2048)", vmfs(), UP_VMFS, "VMFS 3", ""},
      {"md 0.90 (end)", md090(false), UP_MD, "md 0.90.0 L.Endian Raid 1: devices 0(8,1) 1(8,17)*", "md3"},
  };
  for (const auto &r : rows) {
    image img = r.img;
    // A superblock placed relative to the disk end, as in the last row, needs an image of at least
    // this size already; padding would move the end away from it.
    if (img.size() < 128 * 1024)
      img.resize(128 * 1024, 0); // every step reads its bytes in full
    const probed got = probe(img);
    EXPECT_EQ(got.kind, r.kind) << r.what;
    EXPECT_EQ(got.info, r.info) << r.what;
    EXPECT_EQ(got.label, r.label) << r.what;
  }
}

TEST(Probe, EarlierStepsWin) {
  fat_params fat12;
  fat12.media = 0xF0;
  const image fat = fat_image(fat12);
  // An ext superblock at 1024 (step 2) beats the FAT boot sector at 0 (step 0).
  ext_params es;
  EXPECT_EQ(probe(with_at(fat, 1024, ext_superblock(es))).kind, UP_EXT2);
  // A BSD label at 512 (step 1) beats it too.
  image b = bsd(8);
  // Only the bytes from 512 on are laid over the FAT image, so its boot sector stays whole and the
  // two really compete.
  EXPECT_EQ(probe(with_at(fat, 512, image(b.begin() + 512, b.end()))).kind, UP_FREEBSD);
  // The boot sector at 0 beats a JFS superblock at 32 KiB.
  image j = jfs();
  EXPECT_EQ(probe(with_at(fat, 32768, image(j.begin() + 32768, j.end()))).kind, UP_FAT12);
  // A 0.90 md superblock at the end beats everything at the start.
  image md = md090(false);
  // The end places are read before the steps at the start, so the FAT boot sector copied here does
  // not get its turn.
  std::memcpy(md.data(), fat.data(), 512);
  EXPECT_EQ(probe(md).kind, UP_MD);
}

// With sector 0 wiped, the copy in sector 6 is used (6 * 512 = 3072). It lies inside the 32
// reserved sectors, and 70000 clusters put the volume in the FAT32 range. The label is still found
// because the wipe touches nothing but the boot sector.
TEST(Probe, Fat32FromTheBackupBootSector) {
  fat_params s;
  s.clusters = 70000;
  s.reserved = 32;
  s.root_entries = 0;
  s.dir_label = "PHOTOS     ";
  image img = fat_image(s, 16);
  std::fill(img.begin(), img.begin() + 512, 0);
  const probed r = probe(img);
  EXPECT_EQ(r.kind, UP_FAT32);
  EXPECT_EQ(r.info, "FAT32 found using backup sector, blocksize=512");
  EXPECT_EQ(r.sb_offset, 3072u);
  EXPECT_EQ(r.label, "PHOTOS");
  // With the primary intact the same volume is found at sector 0.
  const probed ok = probe(fat_image(s, 16));
  EXPECT_EQ(ok.info, "FAT32, blocksize=512");
  EXPECT_EQ(ok.sb_offset, 0u);
}

TEST(Probe, NtfsFromItsLastSectorOnlyWhenTheVolumeStartsAtZero) {
  image img = ntfs_image(8191, u"Windows");
  std::fill(img.begin(), img.begin() + 512, 0);
  const probed r = probe(img);
  EXPECT_EQ(r.kind, UP_NTFS);
  EXPECT_EQ(r.info, "NTFS found using backup sector, blocksize=4096");
  // The backup follows the volume's 8191 sectors, so it is sector 8191, the last one of the 4 MiB
  // disk.
  EXPECT_EQ(r.sb_offset, 8191u * 512);
  EXPECT_EQ(r.label, "Windows");
  EXPECT_TRUE(contains(r.messages, "Invalid NTFS boot\n")) << r.messages; // the refresh at sector 0 fails

  // The backup sector of a 4 MiB volume in the last sector of an 8 MiB disk.
  image bigger = blank(8 << 20);
  const image bs = ntfs_boot_sector(8191);
  std::memcpy(bigger.data() + bigger.size() - 512, bs.data(), 512);
  // The backup sits in sector 16383 and describes 8191 sectors, so the volume would begin at 16383
  // - 8191 = 8192. The None type describes the disk from byte 0, so this volume is passed over.
  EXPECT_EQ(probe(bigger).kind, UP_UNKNOWN);
}

TEST(Probe, ExfatFromItsBackupBootSector) {
  image img = exfat_image(8192, u"USB");
  std::fill(img.begin(), img.begin() + 512, 0);
  const probed r = probe(img);
  EXPECT_EQ(r.kind, UP_EXFAT);
  EXPECT_EQ(r.info, "exFAT found using backup sector, blocksize=4096");
  EXPECT_EQ(r.label, "USB");
}

TEST(Probe, ExtFromTheBackupSuperblockOfGroup3) {
  ext_params s;
  s.blocks = 32768;
  s.group = 3;
  s.label = "saved";
  const uint64_t place = 25166848; // 1 KiB blocks: group 3 starts at block 24577
  // The image ends shortly after the superblock, before the 32768 blocks it claims, so a backup is
  // accepted even when the volume is longer than the disk.
  image img = blank(place + 4096);
  const image sb = ext_superblock(s);
  std::memcpy(img.data() + place, sb.data(), sb.size());
  const probed r = probe(img);
  EXPECT_EQ(r.kind, UP_EXT2);
  EXPECT_EQ(r.sb_offset, place);
  EXPECT_TRUE(contains(r.info, " Backup_SB")) << r.info;
  EXPECT_EQ(r.label, "saved");
  // A superblock of group 0 at that place is no backup.
  ext_params zero = s;
  zero.group = 0;
  std::memcpy(img.data() + place, ext_superblock(zero).data(), 1024);
  EXPECT_EQ(probe(img).kind, UP_UNKNOWN);
}

TEST(Probe, SmallDisksSkipTheMd10Place) {
  // An md 1.x superblock whose own place is sector 0 and an ext superblock inside its unused tail.
  image md = md12({0, 1});
  image img(md.begin() + 4096, md.end());
  write_le64(img.data(), 144, 0);
  ext_params es;
  es.blocks = 8;
  es.per_group = 8;
  std::memcpy(img.data() + 1024, ext_superblock(es).data(), 1024);
  img.resize(8192);
  // At 8192 bytes the end places are not looked at: step 2 finds the ext superblock first.
  EXPECT_EQ(probe(img).kind, UP_EXT2);
  // One sector more and the 1.0 place (sector 0 here) is read before the steps.
  img.resize(8192 + 512);
  // The 1.0 place is at least 16 sectors before the end, rounded down to a multiple of 8: 17 - 16
  // = 1 becomes 0. Found there, the md superblock beats step 2.
  EXPECT_EQ(probe(img).kind, UP_MD1);
}

TEST(Probe, UnreadablePlacesAreSkipped) {
  image img = iso();
  disk_owner d(img);
  mem_disk_state_of(d)->bad_sectors = {0, 8, 16}; // steps 0-2, 8 and 16 cannot read
  none_read r(d);
  ASSERT_NE(r.part(), nullptr);
  EXPECT_EQ(r.part()->upart_type, UP_ISO);
  part_owner p;
  EXPECT_EQ(search_type_8(d, p, 0), -1);
  EXPECT_EQ(search_type_16(d, p, 0), -1);
  // Each length cuts off what the step examines: sector 0 ends at 512, sector 1 at 1024, and the
  // superblock that starts at 1024 ends at 2048.
  EXPECT_EQ(search_type_0(d, img.data(), 100, p, 0), -1);
  EXPECT_EQ(search_type_1(d, img.data(), 1000, p, 0), -1);
  EXPECT_EQ(search_type_2(d, img.data(), 2000, p, 0), -1);
  disk_owner tiny(blank(4096));
  EXPECT_EQ(search_type_2048(tiny, p, 0), -1);
  EXPECT_EQ(search_type_128(tiny, p, 0), -1);
  EXPECT_EQ(search_type_64(tiny, p, 0, nullptr), -1);
}

// Half the volume is gone, but the boot sector is whole, so the kind is still found and the size
// mismatch is only a message. Both numbers in it are sectors.
TEST(Probe, TruncatedVolumeIsReportedByTheRefresh) {
  fat_params s;
  s.clusters = 5000;
  image img = fat_image(s);
  img.resize(img.size() / 2);
  const probed r = probe(img);
  EXPECT_EQ(r.kind, UP_FAT16);
  EXPECT_EQ(r.info, "FAT16, blocksize=512");
  const uint64_t total = fat_params_total(s);
  EXPECT_TRUE(contains(r.messages, "Error: size boot_sector " + std::to_string(total) + " > partition " +
                                       std::to_string(img.size() / 512) + "\n"))
      << r.messages;
}

// Unlike the blank disk, which also ends with arch_none, a file system at byte 0 makes None the
// detected type, so detected_arch is set.
TEST(Probe, DetectionKeepsNoneForAFileSystemAtZero) {
  disk_owner d(ntfs_image(8191, u"Windows"));
  detect_table_type(d);
  EXPECT_EQ(d->arch, &arch_none);
  EXPECT_EQ(d->detected_arch, &arch_none);
}

TEST(NoneType, OtherSlots) {
  image bs = fat_boot_sector(fat_params{});
  write_le16(bs.data(), 24, 63);
  write_le16(bs.data(), 26, 255);
  // The slot returns 0 whether or not it accepts the boot sector, so the sevens are what shows
  // that nothing was written.
  disk_geometry g{7, 7, 7, 7};
  EXPECT_EQ(arch_none.geometry(bs.data(), 0, &g), 0);
  EXPECT_EQ(g.sectors, 63u);
  EXPECT_EQ(g.heads, 255u);
  EXPECT_EQ(g.bytes_per_sector, 512u);
  // Values just outside the limits of 1 to 63 sectors and 1 to 255 heads. A bad sector size or a
  // missing end mark rejects the whole boot sector, its heads and sectors included.
  const struct {
    size_t off;
    uint16_t value;
  } bad[] = {{24, 64}, {24, 0}, {26, 256}, {26, 0}, {11, 0}, {11, 700}, {510, 0}};
  for (const auto &b : bad) {
    image x = bs;
    write_le16(x.data(), b.off, b.value);
    disk_geometry h{7, 7, 7, 7};
    EXPECT_EQ(arch_none.geometry(x.data(), 0, &h), 0);
    EXPECT_EQ(h.sectors, 7u) << b.off;
    EXPECT_EQ(h.heads, 7u) << b.off;
    EXPECT_EQ(h.bytes_per_sector, 7u) << b.off;
  }
  part_owner p;
  EXPECT_EQ(arch_none.set_type_code(p, UP_FAT32), 0);
  EXPECT_EQ(p->upart_type, UP_FAT32);
  EXPECT_EQ(arch_none.type_code(p), (unsigned)UP_FAT32);
  EXPECT_STREQ(arch_none.type_name(p), "FAT32");
  EXPECT_EQ(arch_none.is_known(p), 1);
  p->status = STATUS_PRIM;
  arch_none.next_status(nullptr, p);
  EXPECT_EQ(p->status, STATUS_PRIM);
  EXPECT_EQ(arch_none.test_structure(nullptr), 0);
  EXPECT_EQ(arch_none.status_legend, nullptr);
  disk_owner d(blank(4096));
  EXPECT_EQ(arch_none.write(d, nullptr, 1, 0), 0);
  EXPECT_EQ(arch_none.write(d, nullptr, 0, 0), -1);
}

// Damaged copies of every image above through the whole probe and the check of each kind: whatever the
// bytes say, nothing is read outside a buffer (the sanitizer build checks) and the result is one
// whole-disk partition.
TEST(Probe, DamagedStructuresAreHandledSafely) {
  fat_params fat12;
  fat12.media = 0xF0;
  fat_params fat32;
  fat32.clusters = 70000;
  fat32.reserved = 32;
  fat32.root_entries = 0;
  ext_params es;
  image ext = with_at(blank(8192), 1024, ext_superblock(es));
  const image bases[] = {fat_image(fat12), fat_image(fat32, 8), ntfs_image(255, u"Vol"), exfat_image(2048, u"X"),
                         ext, hpfs(), swap_area(4086, "SWAPSPACE2"), lvm1(), xfs(4), luks(2), md12({0, 1}),
                         bsd(16), befs(), sysv(false), lvm2(), sun_vtoc(), hfs(), hfsplus(true, false),
                         ufs(8192, 0x19540119, true), zfs(), jfs(), iso(), reiser("ReIsEr2Fs", 2, 2), reiser4(),
                         btrfs(), gfs2(), wbfs(), fatx(), cramfs(512)};
  fs_log_capture log; // every log format runs with its arguments
  // A fixed seed makes the damage the same on every run, so a failure can be repeated. The low
  // bits of such a generator repeat quickly, so eight are shifted out.
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (const image &base : bases) {
    for (int round = 0; round < 6; round++) {
      image img = base;
      if (img.size() < 72 * 1024)
        img.resize(72 * 1024, 0);
      // Damage the area the structures live in: absurd counts, sizes and offsets.
      const size_t span = std::min<size_t>(img.size(), 72 * 1024);
      const int changes = 1 + (int)(next() % 24);
      for (int i = 0; i < changes; i++) {
        size_t at = next() % span;
        // Rounds 0, 2 and 4 stay in the first 4096 bytes; 1, 3 and 5 reach the full span, and
        // round 5 writes only 0xFF.
        if (round % 2 == 0) // the first sectors carry most fields
          at %= 4096;
        img[at] = (uint8_t)(round == 5 ? 0xFF : next());
      }
      disk_owner d(img);
      {
        none_read r(d, 3);
        ASSERT_NE(r.part(), nullptr);
        EXPECT_EQ(r.part()->part_size, d->disk_size);
      }
      // Each image meets every number from 0 to 52, including 8, which has no name, so checks also
      // run on structures of another kind. The result is ignored; the call only has to return.
      for (int kind = 0; kind <= 52; kind++) {
        part_owner p(0, d->disk_size);
        p->upart_type = kind;
        check_part_by_kind(d, 2, p);
      }
    }
  }
}
