// Small images of the minor file systems, built byte by byte from their published layouts: each holds
// just the structure its recogniser reads, at its place.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "disk/byte_order.h"
#include "fs_test_util.h"

namespace fstest {

using image = std::vector<uint8_t>;

// The builders start from zeros, so a field they do not set reads as 0 and recognisers must cope
// with that.
inline image blank(size_t n) { return image(n, 0); }

// The high half goes first, as big-endian order demands: 25600 becomes four zero bytes followed by
// 00 00 64 00.
inline void write_be64(void *buf, size_t off, uint64_t v) {
  write_be32(buf, off, (uint32_t)(v >> 32));
  write_be32(buf, off + 4, (uint32_t)v);
}

// The superblock is at byte 512 and carries three magic numbers, at 32, 68 and 112 from its start.
// The 11 is a block shift, 1 << 11 = 2048 bytes, so 1000 blocks make 2048000 bytes.
inline image befs() {
  image b = blank(1024);
  put_text(b, 512, "BeVolume");
  write_le32(b.data(), 512 + 32, 0x42465331);
  write_le32(b.data(), 512 + 44, 11);
  write_le64(b.data(), 512 + 48, 1000);
  write_le32(b.data(), 512 + 68, 0xDD121031);
  write_le32(b.data(), 512 + 112, 0x15B6830E);
  return b;
}

// own_offset is the position the superblock claims for itself. The structure is always written at
// 65536, so passing another value yields a copy that is not where it says it is.
inline image btrfs(uint64_t own_offset = 65536) {
  image b = blank(65536 + 4096);
  uint8_t *sb = b.data() + 65536;
  write_le64(sb, 48, own_offset);
  std::memcpy(sb + 64, "_BHRfS_M", 8);
  write_le64(sb, 209, 128ull << 20);
  write_le32(sb, 233, 4096);
  std::memcpy(sb + 299, "btrdata", 7);
  return b;
}

// at is where the superblock starts. The last write ends 58 bytes after it, so at must not exceed
// 1990 in this 2048-byte image.
inline image cramfs(size_t at) {
  image b = blank(2048);
  write_le32(b.data(), at, 0x28CD3D45);
  write_le32(b.data(), at + 4, 4096);
  std::memcpy(b.data() + at + 48, "Compressed", 10);
  return b;
}

inline image fatx() {
  image b = blank(4096);
  put_text(b, 0, "FATX");
  write_le32(b.data(), 8, 32);
  return b;
}

// A disklabel at sector 1 with `count` slots and a correct XOR check word.
inline image bsd(unsigned count) {
  // The label has 512 bytes, of which the slots take 16 each from byte 148. With count up to 22
  // the check word loop ends at 500 or earlier; 23 would run past the image.
  image b = blank(1024);
  uint8_t *l = b.data() + 512;
  write_le32(l, 0, 0x82564557);
  std::memcpy(l + 24, "bsdpack", 7);
  write_le32(l, 40, 512);
  write_le32(l, 44, 63);
  write_le32(l, 48, 16);
  write_le32(l, 52, 100);
  // The magic number stands twice, at 0 and at 132, and both copies must be there.
  write_le32(l, 132, 0x82564557);
  write_le16(l, 138, (uint16_t)count);
  write_le32(l, 148, 1000); // slot a: size, offset, type 4.2BSD
  write_le32(l, 152, 63);
  l[160] = 7;
  // Slot b begins where slot a ends: 63 + 1000 = 1063. Both slots are written whatever count is,
  // and slots beyond count are outside the check word.
  write_le32(l, 148 + 16, 500); // slot b: swap
  write_le32(l, 152 + 16, 1063);
  l[160 + 16] = 1;
  uint16_t x = 0;
  // The check word at 136 is still 0 here and so adds nothing to the XOR. Once x is stored there,
  // the XOR over the same range is 0, which is the test for a sound label. Fields must therefore
  // be set before this loop. A count of 8 covers 148 + 128 = 276 bytes.
  for (size_t off = 0; off < 148 + 16 * (size_t)count; off += 2)
    x ^= read_le16(l, off);
  write_le16(l, 136, x);
  return b;
}

// The superblock lies 64 KiB into the volume and its fields are big-endian.
inline image gfs2() {
  image b = blank(65536 + 512);
  write_be32(b.data(), 65536, 0x01161970);
  write_be32(b.data(), 65536 + 16, 100);
  return b;
}

inline image hfs() {
  image b = blank(2048);
  uint8_t *m = b.data() + 1024;
  m[0] = 'B';
  m[1] = 'D';
  write_be16(m, 18, 1000);
  write_be32(m, 20, 4096);
  write_be16(m, 28, 16);
  write_be16(m, 34, 10);
  // The name is a Pascal string: this length byte must match the number of characters copied
  // behind it.
  m[36] = 5;
  std::memcpy(m + 37, "Macky", 5);
  return b;
}

// An HFS+ (or HFSX) volume of 256 blocks of 4 KiB with its alternate header 1024 bytes before the end.
inline image hfsplus(bool hfsx, bool with_backup) {
  image b = blank(256 * 4096);
  // The cast gives both list elements the type size_t, which the loop needs to deduce the list. In
  // this 1 MiB image the alternate header falls at 1047552.
  for (size_t at : {(size_t)1024, b.size() - 1024}) {
    if (at != 1024 && !with_backup)
      continue;
    uint8_t *v = b.data() + at;
    v[0] = 'H';
    v[1] = hfsx ? 'X' : '+';
    // Signature and version go together: "H+" with 4 and "HX" with 5.
    write_be16(v, 2, hfsx ? 5 : 4);
    write_be32(v, 40, 4096);
    // 256 blocks of 4096 bytes are exactly the image size, so the volume end computed from the
    // header leads to the alternate header.
    write_be32(v, 44, 256);
    write_be32(v, 48, 10);
  }
  return b;
}

inline image hpfs() {
  image b = blank(1024);
  put_text(b, 3, "IBM 10.2");
  write_le16(b.data(), 11, 512);
  // Two sectors of 512 bytes, which is the size of the image.
  write_le16(b.data(), 19, 2);
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

// The descriptor is at sector 16 of 2048 bytes. Numbers are stored in both byte orders, and a
// be_block_size other than 2048 makes the two copies of the block size disagree.
inline image iso(uint16_t be_block_size = 2048) {
  image b = blank(32768 + 2048);
  uint8_t *v = b.data() + 32768;
  v[0] = 1;
  std::memcpy(v + 1, "CD001", 5);
  v[6] = 1;
  // The 32-byte label field is filled with spaces before the name is copied over it; the other
  // order would erase the name.
  std::memset(v + 40, ' ', 32);
  std::memcpy(v + 40, "MY_DISC", 7);
  write_le32(v, 80, 17);
  write_be32(v, 84, 17);
  write_le16(v, 128, 2048);
  write_be16(v, 130, be_block_size);
  return b;
}

inline image jfs() {
  image b = blank(32768 + 512);
  uint8_t *s = b.data() + 32768;
  put_text(b, 32768, "JFS1");
  write_le32(s, 4, 2);
  write_le64(s, 8, 65536);
  write_le32(s, 16, 4096);
  // The logarithm of the physical block size: 1 << 9 = 512 bytes, the unit of the size at offset
  // 8, so 65536 blocks are 32 MiB.
  write_le16(s, 28, 9);
  std::memcpy(s + 152, "jfsvol", 6);
  return b;
}

// sig must point to at least 10 bytes and sig_at must not exceed 8182, since 10 bytes are copied
// into an image of 8192. The byte order applies to the two numbers; the signature and the name are
// plain bytes.
inline image swap_area(size_t sig_at, const char *sig, bool big_endian = false) {
  image b = blank(8192);
  std::memcpy(b.data() + sig_at, sig, 10);
  if (big_endian) {
    write_be32(b.data(), 1024, 1);
    write_be32(b.data(), 1028, 99);
  } else {
    write_le32(b.data(), 1024, 1);
    write_le32(b.data(), 1028, 99);
  }
  std::memcpy(b.data() + 1052, "swappy", 6);
  return b;
}

// The label is written for version 2 alone; other versions leave its place zero.
inline image luks(uint16_t version) {
  image b = blank(1024);
  std::memcpy(b.data(), "LUKS\xBA\xBE", 6);
  write_be16(b.data(), 6, version);
  if (version == 2)
    std::memcpy(b.data() + 24, "vault", 5);
  return b;
}

inline image lvm1() {
  image b = blank(1024);
  b[0] = 'H';
  b[1] = 'M';
  write_le16(b.data(), 2, 2);
  std::memcpy(b.data() + 172, "vg00", 4);
  write_le32(b.data(), 436, 1);
  write_le32(b.data(), 440, 2);
  write_le32(b.data(), 444, 204800);
  write_le32(b.data(), 448, 3);
  write_le32(b.data(), 452, 8192);
  write_le32(b.data(), 456, 100);
  write_le32(b.data(), 460, 50);
  return b;
}

inline image lvm2() {
  image b = blank(1024);
  put_text(b, 512, "LABELONE");
  // The label names the sector it stands in, here 1, and must agree with its place at byte 512.
  write_le64(b.data(), 512 + 8, 1);
  write_le32(b.data(), 512 + 20, 32);
  put_text(b, 512 + 24, "LVM2 001");
  // The 32 stored at offset 20 leads from the label to the device header, whose size field follows
  // a 32-byte identifier: 512 + 32 + 32 = 576.
  write_le64(b.data(), 512 + 32 + 32, 64ull << 20);
  return b;
}

// An md 1.2 member: superblock 4 KiB into the device.
inline image md12(std::vector<uint16_t> roles) {
  image b = blank(8192);
  uint8_t *s = b.data() + 4096;
  write_le32(s, 0, 0xA92B4EFC);
  write_le32(s, 4, 1);
  std::memcpy(s + 32, "host:data", 9);
  write_le32(s, 72, 1);
  write_le64(s, 80, 2048);
  write_le64(s, 128, 2048);
  write_le64(s, 136, 4096);
  // The superblock states its own position in sectors: 8 * 512 = 4096, where it was put.
  write_le64(s, 144, 8);
  // This member's device number is 1, so its role is roles[1]; a shorter list leaves the number
  // outside the table.
  write_le32(s, 160, 1);
  write_le32(s, 220, (uint32_t)roles.size());
  for (size_t i = 0; i < roles.size(); i++)
    write_le16(s, 256 + 2 * i, roles[i]);
  return b;
}

// An md 0.90 member of 1 MiB: superblock at (2048 sectors rounded down to 128) - 128.
inline image md090(bool big_endian) {
  image b = blank(1 << 20);
  // 1 MiB is 2048 sectors, already a multiple of 128, so the superblock starts at sector 1920,
  // byte 983040. That is also 960 KiB, the device size stored below.
  uint8_t *s = b.data() + 1920 * 512;
  auto put = [&](size_t off, uint32_t v) { big_endian ? write_be32(s, off, v) : write_le32(s, off, v); };
  put(0, 0xA92B4EFC);
  put(4, 0);
  put(8, 90);
  put(12, 0);
  put(28, 1);   // RAID 1
  put(32, 960); // KiB used per device
  put(36, 2);
  put(44, 3);   // md3
  // Device descriptors are 128 bytes apart, starting at 512. Each gets its number, then major and
  // minor: 8,1 for device 0 and 8,17 for device 1.
  put(512 + 0, 0);
  put(512 + 4, 8);
  put(512 + 8, 1);
  put(512 + 128 + 0, 1);
  put(512 + 128 + 4, 8);
  put(512 + 128 + 8, 17);
  put(3968, 1); // this disk is device 1
  return b;
}

inline image netware() {
  image b = blank(512);
  put_text(b, 0, "Nw_PaRtItIoN");
  write_le32(b.data(), 20, 2048);
  return b;
}

inline image reiser(const char *magic, uint16_t version, uint16_t state) {
  image b = blank(65536 + 4608);
  uint8_t *s = b.data() + 65536;
  write_le32(s, 0, 25600);
  write_le16(s, 44, 4096);
  write_le16(s, 50, state);
  // The terminating zero is copied too. The magic must stay shorter than 20 bytes, because the
  // version follows at 72.
  std::memcpy(s + 52, magic, std::strlen(magic) + 1);
  write_le16(s, 72, version);
  std::memcpy(s + 100, "reiserlab", 9);
  return b;
}

inline image reiser4() {
  image b = blank(65536 + 4608);
  uint8_t *s = b.data() + 65536;
  std::memcpy(s, "ReIsEr4", 7);
  write_le16(s, 18, 4096);
  std::memcpy(s + 36, "r4vol", 5);
  return b;
}

inline image sun_vtoc() {
  image b = blank(1024);
  write_le32(b.data(), 512 + 12, 0x600DDEEE);
  write_le16(b.data(), 512 + 508, 0xDABE);
  return b;
}

// Both words change byte order together, so a reader can settle the order from the magic number
// and use it for the second word.
inline image sysv(bool big_endian) {
  image b = blank(1024);
  if (big_endian) {
    write_be32(b.data(), 512 + 504, 0xFD187E20);
    write_be32(b.data(), 512 + 508, 2);
  } else {
    write_le32(b.data(), 512 + 504, 0xFD187E20);
    write_le32(b.data(), 512 + 508, 2);
  }
  return b;
}

// at selects one of the possible superblock places. The magic number ends 1376 bytes after it, so
// at must not exceed 66208.
inline image ufs(size_t at, uint32_t magic, bool big_endian) {
  image b = blank(65536 + 2048);
  uint8_t *s = b.data() + at;
  if (big_endian) {
    write_be32(s, 1372, magic);
    write_be32(s, 52, 2048);
  } else {
    write_le32(s, 1372, magic);
    write_le32(s, 52, 2048);
  }
  std::memcpy(s + 680, "ufsvol", 6);
  return b;
}

inline image vmfs(size_t total = (1 << 20) + 1024) {
  image b = blank(total);
  // A total too small for the two words gives a plain zero image instead of a write past its end,
  // which allows for images cut off before the header.
  if (total >= (1u << 20) + 8) {
    write_le32(b.data(), 1 << 20, 0xC001D00D);
    write_le32(b.data(), (1 << 20) + 4, 3);
  }
  return b;
}

inline image wbfs() {
  image b = blank(1024);
  put_text(b, 0, "WBFS");
  write_be32(b.data(), 4, 1000);
  // A shift again: 1 << 9 = 512-byte sectors, so the 1000 sectors at offset 4 are 512000 bytes.
  b[8] = 9;
  return b;
}

inline image xfs(uint16_t version) {
  image b = blank(512);
  put_text(b, 0, "XFSB");
  write_be32(b.data(), 4, 4096);
  write_be64(b.data(), 8, 25600);
  write_be16(b.data(), 100, version);
  write_be16(b.data(), 102, 512);
  write_be16(b.data(), 104, 256);
  std::memcpy(b.data() + 108, "xfsdata", 7);
  // The three sizes above are repeated as logarithms and must agree: 12 for 4096, 9 for 512 and 8
  // for 256.
  b[120] = 12;
  b[121] = 9;
  b[122] = 8;
  return b;
}

inline image zfs() {
  image b = blank(8192 + 512);
  write_le32(b.data(), 8192, 0xB007B10C);
  write_le32(b.data(), 8192 + 4, 757);
  return b;
}

} // namespace fstest
