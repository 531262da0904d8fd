// File-system recognisers: the routines that decide whether a file system starts at a partition's
// part_offset and fill the partition record (kind, block size, info text, label, extent).
//
// Every file system has up to four routines:
//   test    - over a buffer already read (its length is checked before any field is read); 0 when the
//             structure is valid (upart_type set when a partition is given), non-zero otherwise.
//   set info- fills blocksize, info and fsname (fsname cleared first).
//   check   - reads the structure at its fixed place relative to part_offset, runs test and set info;
//             0 = recognised, 1 = not (a short read counts as not recognised).
//   recover - runs test, then sets part_size, sb_origin_offset, sb_size, sb_offset and the table codes
//             (MBR, GPT, Sun, Mac), then set info. Used by the whole-disk probe where no table gives the
//             extent; the buffer is the structure found at part_offset.
// Return values: 0 = recognised / valid, non-zero = not. Messages go to the message line buffer and the
// engine log as each routine documents in its source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "partition/partition.h"

// GPT type GUIDs set by the recover routines (16 bytes, on-disk mixed-endian order).
extern const uint8_t GPT_TYPE_BASIC_DATA[16];  // EBD0A0A2-B9E5-4433-87C0-68B6B72699C7
extern const uint8_t GPT_TYPE_EFI_SYSTEM[16];  // C12A7328-F81F-11D2-BA4B-00A0C93EC93B
extern const uint8_t GPT_TYPE_LINUX_SWAP[16];  // 0657FD6D-A4AB-43C4-84E5-0933C84B4F4F
extern const uint8_t GPT_TYPE_MAC_HFS[16];     // 48465300-0000-11AA-AA11-00306543ECAC

// ---- shared helpers ---------------------------------------------------------------------------
// Cylinder/head/sector of a byte offset with the disk's geometry (0 when the geometry is unset).
void offset_to_chs(const disk *d, uint64_t offset, unsigned *cyl, unsigned *head, unsigned *sect);
// Logs (LOG_INFO) "<fmt with %u/%u/%u>" for the place of p when verbose > 0: fmt is e.g. "NTFS at %u/%u/%u\n".
void log_position(const disk *d, const partition *p, int verbose, const char *fmt);
// Copies a label of at most max bytes (stops at NUL, at most 127), trailing blanks removed.
void set_part_name(partition *p, const uint8_t *src, size_t max);
// Label from nchars UTF-16LE code units (stops at a NUL unit), converted to UTF-8, at most 127 bytes
// (never a cut character).
void set_part_name_utf16le(partition *p, const uint8_t *src, size_t nchars);
// Gives the partition the codes of a Linux file system: MBR/Sun/Mac 0x83 and the basic-data GUID.
void set_linux_codes(partition *p);
// Reads count bytes at offset through the disk object; true only when all of them came back.
bool disk_read_exact(disk *d, void *buffer, size_t count, uint64_t offset);

// ---- FAT (kinds 9 FAT12, 10 FAT16, 11 FAT32) --------------------------------------------------
// Check: reads 3 sectors at part_offset, runs check_FAT and set_FAT_info. 0 = recognised. A failure at
// verbose > 0 dumps the boot sector and the FS information sector that follows it.
int test_FAT(disk *d, partition *p, int verbose);
// Test of a boot sector (len >= 512). Sets upart_type; reads the two FATs for comp_FAT; checks the size
// against p->part_size when that is known. 0 = valid.
int check_FAT(disk *d, const uint8_t *bs, size_t len, partition *p, int verbose);
// Compares the first min(fat_length, 1000) sectors of FAT1 (at sect_reserved) and FAT2 (at
// sect_reserved + fat_length), 16 sectors at a time. 0 = equal, 1 = differ or unreadable.
// Sector numbers are in volume_sector_size bytes (0: the disk's sector size).
int comp_FAT(disk *d, const partition *p, uint64_t fat_length, uint64_t sect_reserved, uint32_t volume_sector_size = 0);
// Fills blocksize, info and fsname of a partition whose kind check_FAT set. 0, or 1 for another kind.
int set_FAT_info(disk *d, const uint8_t *bs, size_t len, partition *p);
// FAT32 label: the volume-label entry of the root directory's first cluster, else the boot-sector label.
void fat32_set_part_name(disk *d, partition *p, const uint8_t *bs, size_t len);
// True when the first 11 bytes of a FAT label contain no forbidden byte.
bool fat_label_valid(const uint8_t *label);
// Recover of a FAT boot sector found at part_offset; with backup set (FAT32 only) the sector is the backup
// boot sector 3072 bytes into the volume and part_offset moves back by 3072.
int recover_FAT(disk *d, const uint8_t *bs, size_t len, partition *p, int verbose, int backup);

// ---- OS/2 boot manager (kind 34) ----------------------------------------------------------------
int check_OS2MB(disk *d, partition *p, int verbose);
int test_OS2MB(disk *d, const uint8_t *buf, size_t len, partition *p, int verbose);
// part_size = one cylinder, MBR code 0x0A, texts emptied.
int recover_OS2MB(disk *d, const uint8_t *buf, size_t len, partition *p, int verbose);

// ---- NTFS (kind 32) -----------------------------------------------------------------------------
// Check: 512 bytes at part_offset, test_NTFS, set_NTFS_info.
int check_NTFS(disk *d, partition *p, int verbose);
// Test of a boot sector (len >= 512); p may be null (no size check, no kind set).
int test_NTFS(const disk *d, const uint8_t *bs, size_t len, partition *p, int verbose);
// Block size, info and the label from the volume-name attribute of MFT record 3.
int set_NTFS_info(disk *d, const uint8_t *bs, size_t len, partition *p);
// Recover; with backup set the sector is the copy in the volume's last sector, and part_offset moves back
// to the implied volume start (refused when that start would be before the disk start).
int recover_NTFS(disk *d, const uint8_t *bs, size_t len, partition *p, int verbose, int backup);

// ---- exFAT (kind 4) -----------------------------------------------------------------------------
int check_exFAT(disk *d, partition *p, int verbose);
int test_exFAT(const uint8_t *bs, size_t len, partition *p);
// Block size and info; the label comes from the volume-label entry of the root directory (read from d).
void set_exFAT_info(disk *d, const uint8_t *bs, size_t len, partition *p);
// With backup set, or when part_offset equals the volume's own partition offset plus 12 sectors, the sector
// is the backup boot sector (sector 12) and part_offset moves back to the volume start.
int recover_exFAT(disk *d, const uint8_t *bs, size_t len, partition *p, int verbose, int backup);

// ---- BeFS (kind 1): superblock at +512 --------------------------------------------------------
int check_BeFS(disk *d, partition *p, int verbose);
int test_BeFS(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose);
int recover_BeFS(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose);

// ---- btrfs (kind 2): superblock at +64 KiB ------------------------------------------------------
int check_btrfs(disk *d, partition *p, int verbose);
int test_btrfs(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose);
int recover_btrfs(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose);

// ---- cramfs (kind 3): superblock at +0 (or +512 after a boot block) ------------------------------
int check_cramfs(disk *d, partition *p, int verbose);
int test_cramfs(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose);
int recover_cramfs(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose);

// ---- ext2/3/4 (kinds 5, 6, 7): superblock at +1024 ----------------------------------------------
int check_EXT2(disk *d, partition *p, int verbose);
// Test of a superblock (len >= 1024); the size check uses p->part_size when p is given and not 0.
int test_EXT2(const uint8_t *sb, size_t len, partition *p, int verbose);
void set_EXT2_info(const uint8_t *sb, size_t len, partition *p, int verbose);
// Recover of a superblock read at part_offset + 1024; a backup superblock moves part_offset back to the
// volume start it implies (refused with "recover_EXT2: part_offset problem\n" when that is before 0).
int recover_EXT2(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose);

// ---- FATX (kind 12): header at +0 ----------------------------------------------------------------
int check_FATX(disk *d, partition *p, int verbose);
int test_FATX(const uint8_t *buf, size_t len, partition *p);
int recover_FATX(disk *d, const uint8_t *buf, size_t len, partition *p, int verbose);

// ---- BSD disklabel (kinds 13 FreeBSD/NetBSD with 8 slots, 33 OpenBSD with 16): label at +512 ------
int check_BSD(disk *d, partition *p, int verbose, unsigned max_partitions);
int test_BSD(disk *d, const uint8_t *label, size_t len, partition *p, int verbose, unsigned max_partitions);
// Tries 8 slots, then 16.
int recover_BSD(disk *d, const uint8_t *label, size_t len, partition *p, int verbose);

// ---- GFS2 (kind 14): superblock at +64 KiB ------------------------------------------------------
int check_gfs2(disk *d, partition *p, int verbose);
int test_gfs2(const uint8_t *sb, size_t len, partition *p);
int recover_gfs2(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose);

// ---- HFS (kind 15) and HFS+/HFSX (16, 17): volume header at +1024 -------------------------------
int check_HFS(disk *d, partition *p, int verbose);
int test_HFS(disk *d, const uint8_t *vh, size_t len, partition *p, int verbose);
int recover_HFS(disk *d, const uint8_t *vh, size_t len, partition *p, int verbose);
int check_HFSP(disk *d, partition *p, int verbose);
int test_HFSP(disk *d, const uint8_t *vh, size_t len, partition *p, int verbose);
int recover_HFSP(disk *d, const uint8_t *vh, size_t len, partition *p, int verbose);

// ---- HPFS (kind 18): boot sector at +0 ----------------------------------------------------------
int check_HPFS(disk *d, partition *p, int verbose);
int test_HPFS(disk *d, const uint8_t *bs, size_t len, partition *p, int verbose);
int recover_HPFS(disk *d, const uint8_t *bs, size_t len, partition *p, int verbose);

// ---- ISO 9660 (kind 19): primary volume descriptor at +32 KiB ----------------------------------
int check_ISO(disk *d, partition *p, int verbose);
int test_ISO(const uint8_t *vd, size_t len, partition *p);
void set_ISO_info(const uint8_t *vd, size_t len, partition *p);
int recover_ISO(disk *d, const uint8_t *vd, size_t len, partition *p, int verbose);

// ---- JFS (kind 20): superblock at +32 KiB -------------------------------------------------------
int check_JFS(disk *d, partition *p, int verbose);
int test_JFS(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose);
int recover_JFS(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose);

// ---- Linux swap (kinds 21-25): first 8 KiB --------------------------------------------------------
int check_Linux_SWAP(disk *d, partition *p, int verbose);
int test_Linux_SWAP(const uint8_t *buf, size_t len, partition *p);
int recover_Linux_SWAP(disk *d, const uint8_t *buf, size_t len, partition *p, int verbose);

// ---- LUKS (kind 26): header at +0 ----------------------------------------------------------------
int check_LUKS(disk *d, partition *p, int verbose);
int test_LUKS(const uint8_t *hdr, size_t len, partition *p);
int recover_LUKS(disk *d, const uint8_t *hdr, size_t len, partition *p, int verbose);

// ---- LVM1 (kind 27): physical-volume header at +0 ----------------------------------------------
int check_LVM(disk *d, partition *p, int verbose);
int test_LVM(disk *d, const uint8_t *pv, size_t len, partition *p, int verbose);
int recover_LVM(disk *d, const uint8_t *pv, size_t len, partition *p, int verbose);

// ---- LVM2 (kind 28): label sector at +512 ---------------------------------------------------------
int check_LVM2(disk *d, partition *p, int verbose);
int test_LVM2(disk *d, const uint8_t *label, size_t len, partition *p, int verbose);
int recover_LVM2(disk *d, const uint8_t *label, size_t len, partition *p, int verbose);

// ---- Linux md RAID (kinds 29 0.90, 30 1.x) --------------------------------------------------------
// Check: version 1.1 at +0, 1.2 at +4096, then 0.90 and 1.0 near the end of the partition.
int check_MD(disk *d, partition *p, int verbose);
// Test of a 4096-byte superblock in either byte order; sets the kind.
int test_MD(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose);
void set_MD_info(const uint8_t *sb, size_t len, partition *p, int verbose);
// Recover: part_size from the superblock (the whole member device), codes 0xFD.
int recover_MD(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose);
// The 0.90 and 1.0 places of a device of dev_size bytes (size in sectors rounded down to 128, minus 128
// sectors; end minus 8 KiB, rounded down to 4 KiB).
// False when the device is too small to have that place.
bool md_place_090(uint64_t dev_size, uint64_t *place);
bool md_place_10(uint64_t dev_size, uint64_t *place);

// ---- Netware (kind 31): header at +0 ---------------------------------------------------------------
int check_netware(disk *d, partition *p, int verbose);
int test_netware(const uint8_t *buf, size_t len, partition *p);
int recover_netware(disk *d, const uint8_t *buf, size_t len, partition *p, int verbose);

// ---- ReiserFS (kinds 35-38): superblock at +64 KiB ----------------------------------------------
int check_rfs(disk *d, partition *p, int verbose);
int test_rfs(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose);
int recover_rfs(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose);

// ---- Sun disk label inside a partition (kind 39): label at +512 ----------------------------------
int check_sun_i386(disk *d, partition *p, int verbose);
int test_sun_i386(disk *d, const uint8_t *label, size_t len, partition *p, int verbose);
int recover_sun_i386(disk *d, const uint8_t *label, size_t len, partition *p, int verbose);

// ---- SysV 4 (kind 40): superblock at +512 -----------------------------------------------------------
int check_sysv(disk *d, partition *p, int verbose);
int test_sysv(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose);
int recover_sysv(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose);

// ---- UFS/UFS2 (kinds 41-44): superblock at +8 KiB (UFS2 also at +64 KiB) -------------------------
int check_ufs(disk *d, partition *p, int verbose);
int test_ufs(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose);
int recover_ufs(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose);

// ---- VMFS (kind 45): header at +1 MiB -------------------------------------------------------------
int check_VMFS(disk *d, partition *p, int verbose);
int test_VMFS(const uint8_t *hdr, size_t len, partition *p);
int recover_VMFS(disk *d, const uint8_t *hdr, size_t len, partition *p, int verbose);

// ---- WBFS (kind 46): header at +0 (the check reads +1 MiB) --------------------------------------
int check_WBFS(disk *d, partition *p, int verbose);
int test_WBFS(const uint8_t *hdr, size_t len, partition *p);
int recover_WBFS(disk *d, const uint8_t *hdr, size_t len, partition *p, int verbose);

// ---- XFS (kinds 47-50): superblock at +0 --------------------------------------------------------
int check_xfs(disk *d, partition *p, int verbose);
int test_xfs(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose);
int recover_xfs(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose);

// ---- ZFS (kind 51): uberblock at +8 KiB ----------------------------------------------------------
int check_ZFS(disk *d, partition *p, int verbose);
int test_ZFS(const uint8_t *ub, size_t len, partition *p);
int recover_ZFS(disk *d, const uint8_t *ub, size_t len, partition *p, int verbose);

// ---- groups -------------------------------------------------------------------------------------------
// The Linux probe used for MBR type 0x83 and friends: JFS, ReiserFS, ext2/3/4, cramfs, XFS, LUKS, btrfs,
// GFS2, ZFS; 0 when one of them recognised the partition. The caller adds its own failure message.
int check_linux(disk *d, partition *p, int verbose);
// Check by kind (the "None" table type's check_part): runs the check of p->upart_type; any kind without a
// check passes. md and NTFS failures add "Invalid RAID superblock\n" / "Invalid NTFS boot\n" to the buffer.
int check_part_by_kind(disk *d, int verbose, partition *p);

// ---- whole-disk probe steps (the "None" table type's read) -----------------------------------------
// Each returns 1 when a file system was recognised at its place (p filled), 0 when not, -1 when its bytes
// could not be read in full. Steps 0, 1 and 2 work on an 8192-byte buffer read at part_offset (len is its
// length; they look at bytes 0, 512 and 1024 on); the others read their own bytes.
int search_type_0(disk *d, const uint8_t *buf, size_t len, partition *p, int verbose);
int search_type_1(disk *d, const uint8_t *buf, size_t len, partition *p, int verbose);
int search_type_2(disk *d, const uint8_t *buf, size_t len, partition *p, int verbose);
int search_type_8(disk *d, partition *p, int verbose);
int search_type_16(disk *d, partition *p, int verbose);
// Also leaves the 1024 bytes found at part_offset + 32 KiB in iso_buf (when not null) for the ISO test.
int search_type_64(disk *d, partition *p, int verbose, uint8_t *iso_buf);
int search_type_128(disk *d, partition *p, int verbose);
int search_type_2048(disk *d, partition *p, int verbose);
