// Helpers of the recogniser tests: boot sectors and superblocks built byte by byte, a log capture, the
// message buffer as text, and owners that close disks and free lists.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disk/byte_order.h"
#include "disk/disk_mem.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"
#include "partition/partition.h"
#include "support/log_capture.h"

namespace fstest {

// The recogniser tests capture every level unless they say otherwise.
struct fs_log_capture : log_capture {
  explicit fs_log_capture(unsigned mask = LOG_ALL_LEVELS) : log_capture(mask) {}
};


inline std::string buffer_text() {
  std::string t;
  char line[MSG_BUFFER_LINE_MAX + 1];
  for (unsigned i = 0; i < msg_buffer_count(); i++) {
    msg_buffer_line(i, line);
    t += line;
    t += "\n";
  }
  return t;
}

inline bool contains(const std::string &hay, const std::string &needle) { return hay.find(needle) != std::string::npos; }

struct disk_owner {
  disk *d;
  explicit disk_owner(const std::vector<uint8_t> &bytes, uint32_t ss = 512) : d(mem_disk_open(bytes, "mem", 0, ss)) {}
  ~disk_owner() { d->close(d); }
  disk *operator->() const { return d; }
  operator disk *() const { return d; }
};

struct part_owner {
  partition *p;
  explicit part_owner(uint64_t offset = 0, uint64_t size = 0, const arch_ops *arch = &arch_none)
      : p(new_partition(arch)) {
    p->part_offset = offset;
    p->part_size = size;
  }
  ~part_owner() { free_partition(p); }
  partition *operator->() const { return p; }
  operator partition *() const { return p; }
};

// The one partition of a "None" read, freed with its list.
struct none_read {
  list_part *l;
  none_read(disk *d, int verbose = 0) : l(arch_none.read(d, verbose, 0)) {}
  ~none_read() { free_partition_list(l, 1); }
  const partition *part() const { return l ? l->part : nullptr; }
};

inline void put_text(std::vector<uint8_t> &b, size_t off, const char *text) {
  std::memcpy(b.data() + off, text, std::strlen(text));
}

// ---- FAT ------------------------------------------------------------------------------------------

struct fat_params {
  unsigned bps = 512;
  unsigned spc = 1;
  unsigned reserved = 1;
  unsigned fats = 2;
  unsigned root_entries = 512;
  uint64_t clusters = 2000;
  uint32_t fat_length = 0;  // 0 = enough for the clusters
  uint8_t media = 0xF8;
  uint32_t root_cluster = 2;
  const char *label = "NO NAME    ";
  const char *dir_label = nullptr; // FAT32: a volume-label entry in the root directory
};

inline bool fat_params_is32(const fat_params &s) { return s.clusters > 65524; }

inline uint32_t fat_params_length(const fat_params &s) {
  if (s.fat_length != 0)
    return s.fat_length;
  const uint64_t bytes = fat_params_is32(s) ? (s.clusters + 2) * 4 : s.clusters > 4084 ? (s.clusters + 2) * 2
                                                                                     : (s.clusters + 2) * 3 / 2;
  return (uint32_t)(bytes / s.bps + 2);
}

inline uint64_t fat_params_data_start(const fat_params &s) {
  const unsigned root = fat_params_is32(s) ? 0 : s.root_entries;
  return s.reserved + (uint64_t)s.fats * fat_params_length(s) + ((uint64_t)root * 32 + s.bps - 1) / s.bps;
}

inline uint64_t fat_params_total(const fat_params &s) { return fat_params_data_start(s) + s.clusters * s.spc; }

inline std::vector<uint8_t> fat_boot_sector(const fat_params &s) {
  std::vector<uint8_t> b(512, 0);
  const bool is32 = fat_params_is32(s);
  b[0] = 0xEB;
  b[1] = is32 ? 0x58 : 0x3C;
  b[2] = 0x90;
  put_text(b, 3, "MSWIN4.1");
  write_le16(b.data(), 11, (uint16_t)s.bps);
  b[13] = (uint8_t)s.spc;
  write_le16(b.data(), 14, (uint16_t)s.reserved);
  b[16] = (uint8_t)s.fats;
  write_le16(b.data(), 17, (uint16_t)(is32 ? 0 : s.root_entries));
  const uint64_t total = fat_params_total(s);
  if (!is32 && total < 65536)
    write_le16(b.data(), 19, (uint16_t)total);
  else
    write_le32(b.data(), 32, (uint32_t)total);
  b[21] = s.media;
  write_le16(b.data(), 24, 1); // sectors per track and heads as the memory disk has them
  write_le16(b.data(), 26, 1);
  if (is32) {
    write_le32(b.data(), 36, fat_params_length(s));
    write_le32(b.data(), 44, s.root_cluster);
    write_le16(b.data(), 48, 1);
    write_le16(b.data(), 50, 6);
    b[64] = 0x80;
    b[66] = 0x29;
    write_le32(b.data(), 67, 0x3C4D0032);
    std::memcpy(b.data() + 71, s.label, 11);
    put_text(b, 82, "FAT32   ");
  } else {
    write_le16(b.data(), 22, (uint16_t)fat_params_length(s));
    b[36] = 0x80;
    b[38] = 0x29;
    write_le32(b.data(), 39, 0x1A2B0012);
    std::memcpy(b.data() + 43, s.label, 11);
    put_text(b, 54, s.clusters > 4084 ? "FAT16   " : "FAT12   ");
  }
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

// A volume: boot sector, FS information sector and backup (FAT32), identical FATs, root directory. With
// data_clusters set, the image stops that many clusters into the data area (the boot sector still
// announces the whole volume), which keeps FAT32 test images small.
inline std::vector<uint8_t> fat_image(fat_params s, uint64_t data_clusters = 0) {
  const bool is32 = fat_params_is32(s);
  if (is32 && s.reserved < 8)
    s.reserved = 32; // room for the information sector and the backup boot sector
  const uint64_t sectors = data_clusters ? fat_params_data_start(s) + data_clusters * s.spc : fat_params_total(s);
  std::vector<uint8_t> img(sectors * s.bps, 0);
  const std::vector<uint8_t> bs = fat_boot_sector(s);
  std::memcpy(img.data(), bs.data(), 512);
  if (is32) {
    uint8_t *info = img.data() + s.bps;
    write_le32(info, 0, 0x41615252);
    write_le32(info, 484, 0x61417272);
    write_le32(info, 488, 0xFFFFFFFF);
    write_le32(info, 492, 0xFFFFFFFF);
    info[510] = 0x55;
    info[511] = 0xAA;
    std::memcpy(img.data() + 6 * s.bps, bs.data(), 512);
  }
  for (unsigned f = 0; f < s.fats; f++) {
    uint8_t *fat = img.data() + (s.reserved + (uint64_t)f * fat_params_length(s)) * s.bps;
    fat[0] = s.media;
    fat[1] = 0xFF;
    fat[2] = 0xFF;
    if (is32) {
      write_le32(fat, 0, 0x0FFFFF00u | s.media);
      write_le32(fat, 4, 0x0FFFFFFF);
      write_le32(fat, 4 * s.root_cluster, 0x0FFFFFFF);
    }
  }
  if (is32 && s.dir_label != nullptr) {
    uint8_t *root = img.data() + (fat_params_data_start(s) + (uint64_t)(s.root_cluster - 2) * s.spc) * s.bps;
    std::memcpy(root, s.dir_label, 11);
    root[11] = 0x08;
  }
  return img;
}

// ---- NTFS -----------------------------------------------------------------------------------------

inline std::vector<uint8_t> ntfs_boot_sector(uint64_t sectors, unsigned spc = 8, uint64_t mft_lcn = 4,
                                             uint8_t per_record = 0xF6) {
  std::vector<uint8_t> b(512, 0);
  b[0] = 0xEB;
  b[1] = 0x52;
  b[2] = 0x90;
  put_text(b, 3, "NTFS    ");
  write_le16(b.data(), 11, 512);
  b[13] = (uint8_t)spc;
  b[21] = 0xF8;
  write_le16(b.data(), 24, 1);
  write_le16(b.data(), 26, 1);
  write_le64(b.data(), 40, sectors);
  write_le64(b.data(), 48, mft_lcn);
  write_le64(b.data(), 56, 2);
  b[64] = per_record;
  b[68] = 1;
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

// MFT record 3 ($Volume) of 1024 bytes with a resident volume-name attribute, with update-sequence fixups.
inline std::vector<uint8_t> ntfs_volume_record(const std::u16string &name) {
  std::vector<uint8_t> r(1024, 0);
  put_text(r, 0, "FILE");
  write_le16(r.data(), 4, 48); // update sequence array
  write_le16(r.data(), 6, 3);
  write_le16(r.data(), 20, 56); // first attribute
  size_t off = 56;
  const uint32_t vlen = (uint32_t)(2 * name.size());
  const uint32_t alen = (24 + vlen + 7) / 8 * 8;
  write_le32(r.data(), off, 0x60);
  write_le32(r.data(), off + 4, alen);
  r[off + 8] = 0;
  write_le32(r.data(), off + 16, vlen);
  write_le16(r.data(), off + 20, 24);
  for (size_t i = 0; i < name.size(); i++)
    write_le16(r.data(), off + 24 + 2 * i, (uint16_t)name[i]);
  off += alen;
  write_le32(r.data(), off, 0xFFFFFFFF);
  // Sequence number 7 at the end of each 512-byte stride, the real bytes kept in the array.
  write_le16(r.data(), 48, 7);
  for (int i = 1; i <= 2; i++) {
    r[48 + 2 * i] = r[i * 512 - 2];
    r[48 + 2 * i + 1] = r[i * 512 - 1];
    write_le16(r.data(), i * 512 - 2, 7);
  }
  return r;
}

// A volume of `sectors` + 1 sectors (the last one holds the backup boot sector) with record 3 in place.
inline std::vector<uint8_t> ntfs_image(uint64_t sectors, const std::u16string &label, unsigned spc = 8,
                                       uint64_t mft_lcn = 4) {
  std::vector<uint8_t> img((sectors + 1) * 512, 0);
  const std::vector<uint8_t> bs = ntfs_boot_sector(sectors, spc, mft_lcn);
  std::memcpy(img.data(), bs.data(), 512);
  std::memcpy(img.data() + sectors * 512, bs.data(), 512);
  const std::vector<uint8_t> rec = ntfs_volume_record(label);
  std::memcpy(img.data() + mft_lcn * spc * 512 + 3 * 1024, rec.data(), rec.size());
  return img;
}

// ---- exFAT ----------------------------------------------------------------------------------------

inline std::vector<uint8_t> exfat_boot_sector(uint64_t volume_sectors, unsigned spc_shift = 3,
                                              uint64_t own_offset = 0) {
  std::vector<uint8_t> b(512, 0);
  b[0] = 0xEB;
  b[1] = 0x76;
  b[2] = 0x90;
  put_text(b, 3, "EXFAT   ");
  write_le64(b.data(), 64, own_offset);
  write_le64(b.data(), 72, volume_sectors);
  write_le32(b.data(), 80, 128);   // FAT offset
  write_le32(b.data(), 84, 128);   // FAT length
  write_le32(b.data(), 88, 256);   // cluster heap offset
  write_le32(b.data(), 92, (uint32_t)((volume_sectors - 256) >> spc_shift));
  write_le32(b.data(), 96, 4);     // root directory cluster
  write_le16(b.data(), 104, 0x0100);
  b[108] = 9;
  b[109] = (uint8_t)spc_shift;
  b[110] = 1;
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

// A volume with both boot regions' first sectors and a root directory holding a label entry.
inline std::vector<uint8_t> exfat_image(uint64_t volume_sectors, const std::u16string &label, unsigned spc_shift = 3) {
  std::vector<uint8_t> img(volume_sectors * 512, 0);
  const std::vector<uint8_t> bs = exfat_boot_sector(volume_sectors, spc_shift);
  std::memcpy(img.data(), bs.data(), 512);
  std::memcpy(img.data() + 12 * 512, bs.data(), 512);
  uint8_t *root = img.data() + 256 * 512 + (uint64_t)(4 - 2) * (512u << spc_shift);
  root[0] = 0x83;
  root[1] = (uint8_t)label.size();
  for (size_t i = 0; i < label.size() && i < 11; i++)
    write_le16(root, 2 + 2 * i, (uint16_t)label[i]);
  return img;
}

// ---- ext ------------------------------------------------------------------------------------------

struct ext_params {
  uint32_t blocks = 8192;
  uint32_t log_block = 0; // block size 1024 << log_block
  uint32_t per_group = 8192;
  uint32_t compat = 0, incompat = 0, ro_compat = 0;
  uint16_t group = 0;
  const char *label = "";
};

inline std::vector<uint8_t> ext_superblock(const ext_params &s) {
  std::vector<uint8_t> sb(1024, 0);
  write_le32(sb.data(), 0, 2048);       // inodes
  write_le32(sb.data(), 4, s.blocks);
  write_le32(sb.data(), 12, s.blocks / 2);
  write_le32(sb.data(), 16, 2000);
  write_le32(sb.data(), 20, s.log_block == 0 ? 1 : 0); // first data block
  write_le32(sb.data(), 24, s.log_block);
  write_le32(sb.data(), 32, s.per_group);
  write_le32(sb.data(), 40, 2048);
  write_le16(sb.data(), 56, 0xEF53);
  write_le16(sb.data(), 58, 1);
  write_le16(sb.data(), 60, 1);
  write_le16(sb.data(), 90, s.group);
  write_le32(sb.data(), 92, s.compat);
  write_le32(sb.data(), 96, s.incompat);
  write_le32(sb.data(), 100, s.ro_compat);
  for (int i = 0; i < 16; i++)
    sb[104 + i] = (uint8_t)(0xA0 + i);
  std::memcpy(sb.data() + 120, s.label, std::strlen(s.label));
  return sb;
}

} // namespace fstest
