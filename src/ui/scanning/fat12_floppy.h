// A small FAT12 floppy image for the windows' screenshots and tests.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "disk/byte_order.h"

// A 1.44 MB FAT12 floppy built in memory: 512-byte clusters, the root directory at sector 19,
// data from sector 33. Files are laid out one after the other; a deleted file keeps its data and
// its directory entry (first byte 0xE5) but gives its clusters back.
class fat12_floppy {
public:
  // The sector numbers depend on each other: one boot sector plus two FATs of 9 puts the root at
  // 19; its 224 entries of 32 bytes fill 14 sectors, so data starts at 33.
  static constexpr int SECTOR = 512, SECTORS = 2880, FAT_SECTORS = 9, ROOT_SECTOR = 19, ROOT_ENTRIES = 224,
                       DATA_SECTOR = 33;

  // offset counts bytes from the start of the image; capacity and used count entries. Adding
  // advances used in the object passed in, so a directory must be filled through one object, not
  // through copies.
  struct dir {
    size_t offset = 0; // first entry
    size_t capacity = 0;
    size_t used = 0;
    uint16_t cluster = 0; // 0 = the root
  };

  fat12_floppy() : bytes_((size_t)SECTORS * SECTOR) {
    uint8_t *b = bytes_.data();
    const uint8_t jump[3] = {0xEB, 0x3C, 0x90};
    std::memcpy(b, jump, 3);
    std::memcpy(b + 3, "KOVRINTA", 8);
    write_le16(b, 0x0B, SECTOR);
    b[0x0D] = 1; // sectors per cluster
    write_le16(b, 0x0E, 1);
    b[0x10] = 2; // FATs
    write_le16(b, 0x11, ROOT_ENTRIES);
    write_le16(b, 0x13, SECTORS);
    b[0x15] = 0xF0;
    write_le16(b, 0x16, FAT_SECTORS);
    write_le16(b, 0x18, 18);
    write_le16(b, 0x1A, 2);
    b[0x26] = 0x29;
    write_le32(b, 0x27, 0x4B4F5652);
    std::memcpy(b + 0x2B, "KOVDEMO    ", 11);
    std::memcpy(b + 0x36, "FAT12   ", 8);
    b[510] = 0x55;
    b[511] = 0xAA;
    // Entries 0 and 1 are reserved, which is why next_ starts at 2.
    set_fat(0, 0xFF0);
    set_fat(1, 0xFFF);
    root_.offset = (size_t)ROOT_SECTOR * SECTOR;
    root_.capacity = ROOT_ENTRIES;
  }

  dir &root() { return root_; }

  dir make_dir(dir &parent, const char *name) {
    const uint16_t c = take_clusters(1, true);
    dir d;
    d.offset = cluster_offset(c);
    // This makes 16 entries, two of them taken by the dot entries below.
    d.capacity = SECTOR / 32;
    d.cluster = c;
    add_entry(d, ".          ", 0x10, c, 0, false);
    add_entry(d, "..         ", 0x10, parent.cluster, 0, false);
    add_entry(parent, name83(name).c_str(), 0x10, c, 0, false);
    return d;
  }

  void add_file(dir &d, const char *name, const QByteArray &data, bool deleted) {
    // Rounded up, and at least one: 0 or 512 bytes take 1 cluster, 513 take 2.
    const int clusters = std::max(1, (int)((data.size() + SECTOR - 1) / SECTOR));
    // Unchained clusters keep their FAT entries at 0, that is free, yet next_ has moved past them,
    // so later files do not overwrite a deleted file's data.
    const uint16_t c = take_clusters(clusters, !deleted);
    std::memcpy(bytes_.data() + cluster_offset(c), data.constData(), (size_t)data.size());
    add_entry(d, name83(name).c_str(), 0x20, c, (uint32_t)data.size(), deleted);
  }

  bool save(const QString &path) const {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char *>(bytes_.data()), (qint64)bytes_.size()) == (qint64)bytes_.size();
  }

private:
  static std::string name83(const char *name) {
    std::string base(name), ext;
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) {
      ext = base.substr(dot + 1);
      base.resize(dot);
    }
    // Padded or cut to fixed widths, case unchanged: photo.jpeg becomes photo, three spaces and
    // jpe.
    base.resize(8, ' ');
    ext.resize(3, ' ');
    return base + ext;
  }
  static size_t cluster_offset(uint16_t c) { return (size_t)(DATA_SECTOR + c - 2) * SECTOR; }

  void set_fat(uint16_t cluster, uint16_t value) {
    for (int copy = 0; copy < 2; copy++) {
      uint8_t *fat = bytes_.data() + (size_t)(1 + copy * FAT_SECTORS) * SECTOR;
      // Entries are 12 bits, two in three bytes. Cluster 2 owns byte 3 and the low half of byte 4;
      // cluster 3 starts at byte 4 and owns its high half and byte 5, so the neighbour's half must
      // be kept.
      const size_t at = cluster + cluster / 2;
      if (cluster & 1) {
        fat[at] = (uint8_t)((fat[at] & 0x0F) | ((value & 0x0F) << 4));
        fat[at + 1] = (uint8_t)(value >> 4);
      } else {
        fat[at] = (uint8_t)value;
        fat[at + 1] = (uint8_t)((fat[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
      }
    }
  }

  uint16_t take_clusters(int n, bool chained) {
    const uint16_t first = next_;
    next_ = (uint16_t)(next_ + n);
    // Each entry names the next cluster and 0xFFF ends the chain: three clusters from 5 get 6, 7
    // and 0xFFF.
    if (chained)
      for (int i = 0; i < n; i++)
        set_fat((uint16_t)(first + i), i + 1 < n ? (uint16_t)(first + i + 1) : 0xFFF);
    return first;
  }

  void add_entry(dir &d, const char *name11, uint8_t attr, uint16_t cluster, uint32_t size, bool deleted) {
    if (d.used >= d.capacity)
      return;
    uint8_t *e = bytes_.data() + d.offset + d.used++ * 32;
    std::memcpy(e, name11, 11);
    // Only the first character is lost; cluster and size stay in the entry and still lead to the
    // data.
    if (deleted)
      e[0] = 0xE5;
    e[11] = attr;
    const uint16_t time = (uint16_t)((10 << 11) | (30 << 5));
    const uint16_t date = (uint16_t)(((2024 - 1980) << 9) | (5 << 5) | 12);
    write_le16(e, 0x0E, time);
    write_le16(e, 0x10, date);
    write_le16(e, 0x12, date);
    write_le16(e, 0x16, time);
    write_le16(e, 0x18, date);
    write_le16(e, 0x1A, cluster);
    write_le32(e, 0x1C, size);
  }

  std::vector<uint8_t> bytes_;
  dir root_;
  uint16_t next_ = 2;
};
