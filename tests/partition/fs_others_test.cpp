// The minor recognisers: each accepted through the check by kind with its kind, info, label and block
// size, and rejected when its key field is damaged; then the details that have their own rules (BSD
// checksum, swap kinds and sizes, md texts, LUKS sizes, HFS+ backup, btrfs backup, VMFS read length).
#include <functional>

#include <gtest/gtest.h>

#include "fs_images.h"
#include "fs_test_util.h"

using namespace fstest;

namespace {

// Runs volume images through the recognisers and compares the kind, info text, label and block
// size left in the partition. The first test walks a table: an intact image must be accepted under
// its kind, then a copy with one byte changed and, except for the 0.90 md kind, a copy cut at that
// byte must be refused. The other tests call routines directly, giving the recover and test ones
// their bytes in a buffer. The last test sizes those buffers exactly. Messages gather in one
// shared buffer, so the test that compares its text resets it before each call.
struct row {
  const char *what;
  image img;
  // Used twice: it selects the check that runs, and it must still be in the partition afterwards.
  int kind;
  const char *info;
  const char *label;
  // Zero means the block size is not compared, so a row with 0 says nothing about what the check
  // stores there.
  uint32_t blocksize;
  // It is also the length of the cut disk, so it must lie inside the image and in or before bytes
  // the check cannot do without. A value of 0 gives an empty disk.
  size_t damage_at; // this byte is flipped for the rejection
};

// Damage offsets are written as structure start plus position inside it, so 65536 + 64 is byte 64
// of the btrfs superblock. The swap signature is ten bytes long and ends its page, hence 4096 - 10
// = 4086 and 8192 - 10 = 8182. For XFS the low four bits of the version number decide the kind:
// 0x33 gives version 3 and 0xB4A4 gives version 4.
std::vector<row> rows() {
  return {
      {"BeFS", befs(), UP_BEFS, "BeFS blocksize=2048", "BeVolume", 2048, 512 + 112},
      {"btrfs", btrfs(), UP_BTRFS, "btrfs blocksize=4096", "btrdata", 4096, 65536 + 64},
      {"cramfs at 0", cramfs(0), UP_CRAMFS, "cramfs", "Compressed", 0, 0},
      {"cramfs at 512", cramfs(512), UP_CRAMFS, "cramfs", "Compressed", 0, 512},
      {"FATX", fatx(), UP_FATX, "FATX", "", 0, 0},
      {"FreeBSD", bsd(8), UP_FREEBSD, "", "bsdpack", 0, 512 + 150},
      {"OpenBSD", bsd(16), UP_OPENBSD, "", "bsdpack", 0, 512 + 132},
      {"GFS2", gfs2(), UP_GFS2, "", "", 0, 65536 + 19},
      {"HFS", hfs(), UP_HFS, "HFS blocksize=4096", "Macky", 4096, 1024 + 1},
      {"HFS+", hfsplus(false, false), UP_HFSP, "HFS+ blocksize=4096", "", 4096, 1024 + 3},
      {"HFSX", hfsplus(true, false), UP_HFSX, "HFSX blocksize=4096", "", 4096, 1024 + 1},
      {"HPFS", hpfs(), UP_HPFS, "", "", 0, 4},
      {"ISO", iso(), UP_ISO, "ISO9660 blocksize=2048", "MY_DISC", 2048, 32768 + 1},
      {"JFS", jfs(), UP_JFS, "JFS 2, blocksize=4096", "jfsvol", 4096, 32768},
      {"swap 1", swap_area(4086, "SWAP-SPACE"), UP_SWAP, "SWAP version 1, pagesize=4096", "", 4096, 4086},
      {"swap 2", swap_area(4086, "SWAPSPACE2"), UP_SWAP2, "SWAP2 version 1, pagesize=4096", "swappy", 4096, 4090},
      {"swap 1, 8 KiB pages", swap_area(8182, "SWAP-SPACE"), UP_SWAP_8K, "SWAP version 1, pagesize=8192", "", 8192,
       8182},
      {"swap 2, 8 KiB pages", swap_area(8182, "SWAPSPACE2"), UP_SWAP2_8K, "SWAP2 version 1, pagesize=8192", "swappy",
       8192, 8191},
      {"swap 2, big-endian", swap_area(8182, "SWAPSPACE2", true), UP_SWAP2_8K_BE, "SWAP2 version 1, pagesize=8192",
       "swappy", 8192, 8182},
      {"LUKS", luks(1), UP_LUKS, "LUKS 1", "", 0, 4},
      {"LVM", lvm1(), UP_LVM, "LVM", "", 0, 1},
      {"LVM2", lvm2(), UP_LVM2, "LVM2", "", 0, 512 + 24},
      {"md 1.2", md12({0, 1}), UP_MD1, "md 1.x L.Endian Raid 1 - Array Slot : 1 (0, 1)", "host:data", 0, 4096},
      {"md 0.90", md090(false), UP_MD, "md 0.90.0 L.Endian Raid 1: devices 0(8,1) 1(8,17)*", "md3", 0, 1920 * 512},
      {"md 0.90, big-endian", md090(true), UP_MD, "md 0.90.0 B.Endian Raid 1: devices 0(8,1) 1(8,17)*", "md3", 0,
       1920 * 512 + 3},
      {"Netware", netware(), UP_NETWARE, "", "", 0, 0},
      {"ReiserFS 3.6", reiser("ReIsEr2Fs", 2, 1), UP_REISER36, "ReiserFS 3.6 with standard journal blocksize=4096",
       "reiserlab", 4096, 65536 + 52},
      {"ReiserFS 3.5", reiser("ReIsErFs", 0, 2), UP_REISER35,
       "ReiserFS 3.5 with standard journal blocksize=4096, need recovery", "", 4096, 65536 + 53},
      {"ReiserFS 3.x", reiser("ReIsEr3Fs", 2, 1), UP_REISER3X,
       "ReiserFS 3.6 with non standard journal blocksize=4096", "reiserlab", 4096, 65536 + 45},
      {"ReiserFS 3.x old", reiser("ReIsEr3Fs", 0, 1), UP_REISER3X,
       "ReiserFS 3.5 with non standard journal blocksize=4096", "", 4096, 65536 + 52},
      {"Reiser4", reiser4(), UP_REISER4, "ReiserFS 4 blocksize=4096", "r4vol", 4096, 65536 + 19},
      {"Sun", sun_vtoc(), UP_SUN, "", "", 0, 512 + 12},
      {"SysV", sysv(false), UP_SYSV4, "SysV4", "", 1024, 512 + 504},
      {"SysV, big-endian", sysv(true), UP_SYSV4, "SysV4", "", 1024, 512 + 507},
      {"UFS", ufs(8192, 0x011954, true), UP_UFS, "UFS1 blocksize=2048", "", 2048, 8192 + 1372 + 3},
      {"UFS2 little-endian", ufs(8192, 0x19540119, false), UP_UFS2_LE, "UFS2 blocksize=2048", "ufsvol", 2048,
       8192 + 1372},
      {"UFS little-endian", ufs(8192, 0x011954, false), UP_UFS_LE, "UFS1 blocksize=2048", "", 2048, 8192 + 52 + 1},
      {"UFS2 at 64 KiB", ufs(65536, 0x19540119, true), UP_UFS2, "UFS2 blocksize=2048", "ufsvol", 2048,
       65536 + 1372},
      {"VMFS", vmfs(), UP_VMFS, "VMFS 3", "", 0, (1 << 20) + 1},
      {"WBFS", wbfs(), UP_WBFS, "WBFS", "", 0, 3},
      {"XFS 1", xfs(1), UP_XFS, "XFS <=6.1 blocksize=4096", "xfsdata", 4096, 120},
      {"XFS 2", xfs(2), UP_XFS2, "XFS 6.2 - attributes blocksize=4096", "xfsdata", 4096, 121},
      {"XFS 3", xfs(0x33), UP_XFS3, "XFS 6.2 - new inode version blocksize=4096", "xfsdata", 4096, 122},
      {"XFS 4", xfs(0xB4A4), UP_XFS4, "XFS 6.2+ - bitmap version blocksize=4096", "xfsdata", 4096, 0},
      {"ZFS", zfs(), UP_ZFS, "ZFS 757 (Data size unknown)", "", 0, 8192 + 4},
  };
}

} // namespace

TEST(CheckByKind, EachRecogniserAcceptsAndRejects) {
  // The vector returned by rows() lives until the loop ends, so the references into it stay valid.
  // The row name is added to the failure texts because one test covers the whole table.
  for (const row &r : rows()) {
    {
      disk_owner d(r.img);
      part_owner p(0, d->disk_size);
      p->upart_type = r.kind;
      msg_buffer_reset();
      // A refusal here ends the whole test, so the rows after it are not run; the EXPECT lines
      // below let the loop go on.
      ASSERT_EQ(check_part_by_kind(d, 0, p), 0) << r.what;
      EXPECT_EQ(p->upart_type, r.kind) << r.what;
      EXPECT_STREQ(p->info, r.info) << r.what;
      EXPECT_STREQ(p->fsname, r.label) << r.what;
      if (r.blocksize != 0) {
        EXPECT_EQ(p->blocksize, r.blocksize) << r.what;
      }
    }
    image damaged = r.img;
    // XOR with a non-zero constant changes the byte whatever it held, so a new row needs no
    // thought about its old value. The change is made in a copy because the cut disk below is
    // built from the intact image.
    damaged[r.damage_at] ^= 0x5A;
    disk_owner d(damaged);
    part_owner p(0, d->disk_size);
    p->upart_type = r.kind;
    EXPECT_NE(check_part_by_kind(d, 0, p), 0) << r.what << " damaged";
    // A disk that ends before the structure fails like a short read.
    disk_owner cut(image(r.img.begin(), r.img.begin() + (long)(r.damage_at)));
    // With size 0 the partition gives the check no bound, so the refusal has to come from the
    // disk's own end.
    part_owner q(0, 0);
    q->upart_type = r.kind;
    if (r.kind != UP_MD) { // the 0.90 place needs a size; with none the check looks at the 1.x places only
      EXPECT_NE(check_part_by_kind(cut, 0, q), 0) << r.what << " cut";
    }
  }
}

TEST(CheckByKind, KindsWithoutACheckPassAndFailuresAddTheirMessages) {
  disk_owner d(blank(65536));
  // The disk is blank, so a result of 0 shows that these kinds are passed without being
  // recognised. A kind that gains a check has to leave this list.
  for (int kind : {0, 8, 52, 200}) {
    part_owner p(0, d->disk_size);
    p->upart_type = kind;
    EXPECT_EQ(check_part_by_kind(d, 0, p), 0) << kind;
  }
  const struct {
    int kind;
    const char *message;
  } rows[] = {{UP_MD, "Invalid RAID superblock\n"}, {UP_MD1, "Invalid RAID superblock\n"}, {UP_NTFS, "Invalid NTFS boot\n"}};
  for (const auto &r : rows) {
    part_owner p(0, d->disk_size);
    p->upart_type = r.kind;
    // Without the reset the text would still hold the previous row's message, and the comparison
    // below is with the whole buffer, not a search in it.
    msg_buffer_reset();
    EXPECT_EQ(check_part_by_kind(d, 0, p), 1);
    EXPECT_EQ(buffer_text(), r.message);
  }
}

TEST(CheckByKind, VmfsNeedsTheWholeHeader) {
  disk_owner full(vmfs((1 << 20) + 1024));
  part_owner p;
  p->upart_type = UP_VMFS;
  EXPECT_EQ(check_part_by_kind(full, 0, p), 0);
  // One byte less than the accepted image. The limit of 1024 bytes after the first 1 MiB belongs
  // to the check's read: test_VMFS itself is content with 520 bytes, as the table in the Bounds
  // test shows.
  disk_owner cut(vmfs((1 << 20) + 1023));
  part_owner q;
  q->upart_type = UP_VMFS;
  EXPECT_EQ(check_part_by_kind(cut, 0, q), 1);
}

TEST(CheckLinux, FirstRecogniserThatSucceeds) {
  disk_owner d(xfs(4));
  // No kind is set beforehand, since check_linux has to find it and store it itself.
  part_owner p;
  EXPECT_EQ(check_linux(d, p, 0), 0);
  EXPECT_EQ(p->upart_type, UP_XFS4);
  // 70000 bytes leave 4464 after offset 65536, so a 4096-byte superblock read there is complete
  // and the refusal comes from the contents, not from a short read.
  disk_owner none(blank(70000));
  part_owner q;
  EXPECT_EQ(check_linux(none, q, 0), 1);
}

TEST(Bsd, BadChecksumAndSlotCount) {
  image b = bsd(8);
  // The 16-bit words of a sound label XOR to zero. This flips the lowest bit of one little-endian
  // word, so the sum becomes 0001, the value the log must name.
  b[512 + 150] ^= 1;
  {
    disk_owner d(b);
    part_owner p;
    fs_log_capture log;
    EXPECT_EQ(check_BSD(d, p, 0, 8), 1);
    EXPECT_TRUE(contains(log.str(), "Bad CRC! CRC must be xor'd by 0001\n")) << log.str();
  }
  {
    disk_owner d(bsd(16));
    part_owner p;
    EXPECT_EQ(check_BSD(d, p, 0, 8), 1); // 16 slots do not fit a FreeBSD label
    // The same label passes once the caller's slot limit, the last argument, is 16.
    EXPECT_EQ(check_BSD(d, p, 0, 16), 0);
  }
  {
    disk_owner d(bsd(8));
    part_owner p;
    fs_log_capture log;
    // The label listing compared below is asked for with verbose 1. Slot b begins where slot a
    // ends: 63 + 1000 = 1063.
    ASSERT_EQ(check_BSD(d, p, 1, 8), 0);
    const std::string t = log.str();
    EXPECT_TRUE(contains(t, "\nBSD offset 0, nbr_part 8, CHS=(100,16,63) CRC Ok\n")) << t;
    EXPECT_TRUE(contains(t, "BSD a: 4.2BSD fast filesystem, offset        63, size      1000 "));
    EXPECT_TRUE(contains(t, "BSD b: swap, offset      1063, size       500 "));
    part_owner r;
    ASSERT_EQ(recover_BSD(d, b.data() + 512, 512, r, 0), 1); // the damaged copy
    // The temporary image lives until the call has returned, so the pointer into it is valid there
    // but must not be kept. No slot limit is passed here; the 16-slot label itself leads to the
    // OpenBSD kind.
    ASSERT_EQ(recover_BSD(d, bsd(16).data() + 512, 512, r, 0), 0);
    EXPECT_EQ(r->upart_type, UP_OPENBSD);
    EXPECT_EQ(r->part_type_i386, 0xA6u);
  }
}

TEST(Swap, RecoverSizes) {
  // This disk holds no swap area; the recover routine takes the bytes from the buffer, and the
  // disk is just the handle it asks for.
  disk_owner d(blank(512));
  {
    const image b = swap_area(4086, "SWAPSPACE2");
    part_owner p;
    ASSERT_EQ(recover_Linux_SWAP(d, b.data(), b.size(), p, 0), 0);
    // The area has 100 pages, and the place of the signature sets the page size: 4086 + 10 = 4096,
    // so 409600 bytes. The big-endian case below has the signature at 8182 and gives 100 * 8192 =
    // 819200.
    EXPECT_EQ(p->part_size, 100u * 4096);
    EXPECT_EQ(p->part_type_i386, 0x82u);
    EXPECT_EQ(std::memcmp(p->part_type_gpt, GPT_TYPE_LINUX_SWAP, 16), 0);
  }
  {
    const image b = swap_area(8182, "SWAPSPACE2", true);
    part_owner p;
    ASSERT_EQ(recover_Linux_SWAP(d, b.data(), b.size(), p, 0), 0);
    EXPECT_EQ(p->part_size, 100u * 8192);
  }
  {
    // Version 1: the bitmap of usable pages; its last non-zero byte ends the area.
    image b = blank(8192);
    std::memcpy(b.data() + 4086, "SWAP-SPACE", 10);
    // Bytes 0 to 12 are set, so the last non-zero byte is number 12 and 13 bytes count. Eight
    // pages to a byte make 104 pages, or 425984 bytes.
    std::memset(b.data(), 0xFF, 13);
    part_owner p;
    ASSERT_EQ(recover_Linux_SWAP(d, b.data(), b.size(), p, 0), 0);
    EXPECT_EQ(p->part_size, 13u * 8 * 4096);
  }
}

TEST(Md, SlotRolesAndPlaces) {
  {
    // Role 0xFFFE is shown as failed and 0xFFFF as empty. Empty slots at the end are dropped,
    // while the one between used slots stays so that later roles keep their position: six roles
    // give four entries.
    disk_owner d(md12({0, 0xFFFE, 0xFFFF, 2, 0xFFFF, 0xFFFF}));
    part_owner p(0, d->disk_size);
    ASSERT_EQ(check_MD(d, p, 0), 0);
    EXPECT_STREQ(p->info, "md 1.x L.Endian Raid 1 - Array Slot : 1 (0, failed, empty, 2)");
  }
  {
    // Written out in full, 400 roles would take over a thousand characters. The list has to be
    // shortened to fit the info text and still end with its closing bracket.
    std::vector<uint16_t> many(400, 7);
    disk_owner d(md12(many));
    part_owner p(0, d->disk_size);
    ASSERT_EQ(check_MD(d, p, 0), 0);
    EXPECT_LT(std::strlen(p->info), 120u);
    EXPECT_EQ(p->info[std::strlen(p->info) - 1], ')');
  }
  {
    // A 1.2 superblock that says it lives elsewhere is not at its place.
    image b = md12({0, 1});
    // Byte 144 holds the superblock's own position in sectors. 16 sectors are 8192 bytes, but this
    // one lies at 4096, which is sector 8.
    write_le64(b.data(), 4096 + 144, 16);
    disk_owner d(b);
    part_owner p(0, d->disk_size);
    EXPECT_EQ(check_MD(d, p, 0), 1);
  }
  uint64_t place = 0;
  // 1 MiB is 2048 sectors; rounded down to a multiple of 128, less 128, that gives 1920. With 127
  // sectors the rounding leaves 0, so there is no place and the result is false.
  EXPECT_TRUE(md_place_090(1 << 20, &place));
  EXPECT_EQ(place, 1920u * 512);
  EXPECT_FALSE(md_place_090(127 * 512, &place));
  EXPECT_TRUE(md_place_10(1 << 20, &place));
  EXPECT_EQ(place, 2032u * 512);
  // The 1.0 place is 16 sectors before the end, rounded down to a multiple of 8: 2053 - 16 = 2037
  // becomes 2032. Fewer than 16 sectors leave no room, hence the refusal of 15 below.
  EXPECT_TRUE(md_place_10((2048 + 5) * 512, &place));
  EXPECT_EQ(place, 2032u * 512);
  EXPECT_FALSE(md_place_10(15 * 512, &place));
}

TEST(Luks, DataSizeAndLabel) {
  disk_owner d(luks(2));
  part_owner known(0, d->disk_size);
  ASSERT_EQ(check_LUKS(d, known, 0), 0);
  EXPECT_STREQ(known->info, "LUKS 2");
  EXPECT_STREQ(known->fsname, "vault");
  // The size stays 0 here while the disk is the same, so the partition size alone decides whether
  // the info text gets its suffix.
  part_owner unknown;
  ASSERT_EQ(check_LUKS(d, unknown, 0), 0);
  EXPECT_STREQ(unknown->info, "LUKS 2 (Data size unknown)");
}

TEST(Hfs, BackupHeaderAndRecover) {
  disk_owner d(hfsplus(false, true));
  part_owner p(0, d->disk_size);
  ASSERT_EQ(check_HFSP(d, p, 0), 0);
  EXPECT_STREQ(p->info, "HFS+ blocksize=4096 + Backup");
  part_owner r;
  const image img = hfsplus(false, true);
  ASSERT_EQ(recover_HFSP(d, img.data() + 1024, 512, r, 0), 0);
  // 256 blocks of 4096 bytes make 1 MiB.
  EXPECT_EQ(r->part_size, 256u * 4096);
  EXPECT_EQ(r->part_type_i386, 0xAFu);
  EXPECT_EQ(std::memcmp(r->part_type_gpt, GPT_TYPE_MAC_HFS, 16), 0);
  const image h = hfs();
  part_owner q;
  ASSERT_EQ(recover_HFS(d, h.data() + 1024, 512, q, 0), 0);
  // Besides its 1000 blocks the volume has 16 sectors in front of them and two more sectors:
  // 4096000 + 8192 + 1024 = 4105216.
  EXPECT_EQ(q->part_size, 1000u * 4096 + 16 * 512 + 1024);
  // Free blocks above the total and a block size that is no power of two are not HFS.
  image bad = hfs();
  write_be16(bad.data(), 1024 + 34, 1001);
  EXPECT_EQ(test_HFS(d, bad.data() + 1024, 512, nullptr, 0), 1);
  // A fresh image, so that the refusal below has the block size as its one cause and not the free
  // count changed above.
  bad = hfs();
  write_be32(bad.data(), 1024 + 20, 3000);
  EXPECT_EQ(test_HFS(d, bad.data() + 1024, 512, nullptr, 0), 1);
}

TEST(Btrfs, BackupSuperblockMark) {
  // 64 MiB is the place of the first btrfs mirror superblock. The check still accepts the volume
  // and marks the info text.
  disk_owner d(btrfs(64ull << 20));
  part_owner p;
  ASSERT_EQ(check_btrfs(d, p, 0), 0);
  EXPECT_STREQ(p->info, "btrfs blocksize=4096 Backup superblock");
  part_owner r;
  const image img = btrfs();
  fs_log_capture log;
  ASSERT_EQ(recover_btrfs(d, img.data() + 65536, 4096, r, 1), 0);
  // 128 MiB is 134217728 bytes, the number the log line must show as well.
  EXPECT_EQ(r->part_size, 128ull << 20);
  EXPECT_EQ(r->sb_origin_offset, 65536u);
  EXPECT_TRUE(contains(log.str(), "recover_btrfs: part_size 134217728\n"));
}

TEST(Iso, DisagreeingCopiesShowOnlyTheName) {
  // ISO 9660 stores its numbers in both byte orders. When the two copies differ the volume is
  // still accepted, but the info text gives no block size; the label does not depend on them.
  disk_owner d(iso(1024));
  part_owner p;
  ASSERT_EQ(check_ISO(d, p, 0), 0);
  EXPECT_STREQ(p->info, "ISO");
  EXPECT_STREQ(p->fsname, "MY_DISC");
}

TEST(Xfs, UnknownVersionCountsAsFour) {
  const image b = xfs(5);
  disk_owner d(b);
  part_owner p;
  fs_log_capture log;
  ASSERT_EQ(recover_xfs(d, b.data(), b.size(), p, 1), 0);
  EXPECT_EQ(p->upart_type, UP_XFS4);
  // 25600 blocks of 4096 bytes are 100 MiB; the unknown version does not keep the size from being
  // worked out.
  EXPECT_EQ(p->part_size, 25600ull * 4096);
  EXPECT_TRUE(contains(log.str(), "Unknown XFS version 5\n"));
  EXPECT_TRUE(contains(log.str(), "\nXFS Marker at 0/0/1\n"));
  EXPECT_TRUE(contains(log.str(), "\nrecover_xfs\n"));
}

// Every test routine is given the first len bytes of a valid structure in a buffer of exactly that size:
// it must answer without reading past the end (the sanitizer build checks), and accept only when the
// structure fits.
TEST(Bounds, TestsStayInsideTheirBuffers) {
  fat_params f;
  f.media = 0xF0;
  const image fat = fat_boot_sector(f);
  const image ntfs = ntfs_boot_sector(8191);
  const image exfat = exfat_boot_sector(8192);
  const image ext = ext_superblock(ext_params{});
  // Declared before the table because the functions in it hold a reference to this disk. It is
  // blank, so an acceptance must come from the buffer.
  disk_owner d(blank(65536));
  const struct {
    const char *what;
    image src;
    // Where the structure starts in src; at + needed must not exceed the image, or the copy below
    // would run past its end.
    size_t at;
    size_t needed; // shortest length that is accepted
    // Gives the routines one common form, though they differ in arguments; a result of 0 means
    // accepted.
    std::function<int(const uint8_t *, size_t)> test;
  } rows[] = {
      {"FAT", fat, 0, 512, [&](const uint8_t *b, size_t n) { part_owner p; return check_FAT(d, b, n, p, 0); }},
      {"NTFS", ntfs, 0, 512, [&](const uint8_t *b, size_t n) { return test_NTFS(d, b, n, nullptr, 0); }},
      {"exFAT", exfat, 0, 512, [&](const uint8_t *b, size_t n) { return test_exFAT(b, n, nullptr); }},
      {"ext", ext, 0, 1024, [&](const uint8_t *b, size_t n) { return test_EXT2(b, n, nullptr, 0); }},
      {"BeFS", befs(), 512, 512, [&](const uint8_t *b, size_t n) { return test_BeFS(d, b, n, nullptr, 0); }},
      {"btrfs", btrfs(), 65536, 4096, [&](const uint8_t *b, size_t n) { return test_btrfs(d, b, n, nullptr, 0); }},
      {"BSD", bsd(16), 512, 404, [&](const uint8_t *b, size_t n) { return test_BSD(d, b, n, nullptr, 0, 16); }},
      {"HFS", hfs(), 1024, 64, [&](const uint8_t *b, size_t n) { return test_HFS(d, b, n, nullptr, 0); }},
      {"HFS+", hfsplus(false, false), 1024, 64, [&](const uint8_t *b, size_t n) { return test_HFSP(d, b, n, nullptr, 0); }},
      {"ISO", iso(), 32768, 256, [&](const uint8_t *b, size_t n) { return test_ISO(b, n, nullptr); }},
      {"swap", swap_area(8182, "SWAPSPACE2"), 0, 8192, [&](const uint8_t *b, size_t n) { return test_Linux_SWAP(b, n, nullptr); }},
      {"LVM", lvm1(), 0, 468, [&](const uint8_t *b, size_t n) { return test_LVM(d, b, n, nullptr, 0); }},
      {"md", md12({0, 1}), 4096, 4096, [&](const uint8_t *b, size_t n) { return test_MD(d, b, n, nullptr, 0); }},
      {"ReiserFS", reiser("ReIsEr2Fs", 2, 0), 65536, 128, [&](const uint8_t *b, size_t n) { return test_rfs(d, b, n, nullptr, 0); }},
      {"Sun", sun_vtoc(), 512, 512, [&](const uint8_t *b, size_t n) { return test_sun_i386(d, b, n, nullptr, 0); }},
      {"SysV", sysv(false), 512, 512, [&](const uint8_t *b, size_t n) { return test_sysv(d, b, n, nullptr, 0); }},
      {"UFS", ufs(8192, 0x011954, false), 8192, 1536, [&](const uint8_t *b, size_t n) { return test_ufs(d, b, n, nullptr, 0); }},
      {"VMFS", vmfs(), 1 << 20, 520, [&](const uint8_t *b, size_t n) { return test_VMFS(b, n, nullptr); }},
      {"XFS", xfs(4), 0, 512, [&](const uint8_t *b, size_t n) { return test_xfs(d, b, n, nullptr, 0); }},
  };
  for (const auto &r : rows) {
    // The last two lengths pin the limit to the byte: LVM must be refused with 467 bytes and
    // accepted with 468.
    for (size_t n : {(size_t)0, (size_t)1, r.needed - 1, r.needed}) {
      image exact(r.src.begin() + (long)r.at, r.src.begin() + (long)(r.at + n));
      // Spare capacity behind the data would belong to the same allocation and could hide a read
      // past the end.
      exact.shrink_to_fit();
      // For length 0 the pointer is null, so a routine has to look at the length before it touches
      // the buffer.
      const int got = r.test(n ? exact.data() : nullptr, n);
      // One comparison covers both directions: a short buffer that is accepted fails it, and so
      // does a full one that is refused.
      EXPECT_EQ(got == 0, n >= r.needed) << r.what << " with " << n << " bytes";
    }
  }
}
