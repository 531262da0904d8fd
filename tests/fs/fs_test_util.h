// Small FAT and exFAT volumes built byte by byte, and helpers shared by the fs tests.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "disk/byte_order.h"
#include "disk/disk_mem.h"
#include "disk/engine_log.h"
#include "fs/dir.h"
#include "partition/partition.h"
#include "support/log_capture.h"

using entry32 = std::array<uint8_t, 32>;


// ---- FAT ----------------------------------------------------------------------------------------

inline uint8_t lfn_checksum(const uint8_t *name11) {
  // Each step rotates the sum right by one bit and adds the next stored byte, modulo 256. A name
  // starting with "A" and a space gives 0x41, then 0xA0 + 0x20 = 0xC0. The padding spaces count
  // too.
  uint8_t sum = 0;
  for (int i = 0; i < 11; i++)
    sum = (uint8_t)(((sum & 1) << 7) + (sum >> 1) + name11[i]);
  return sum;
}

// An 8.3 entry; name11 is the 11 stored bytes ("README  TXT").
inline entry32 fat_short(const char *name11, uint8_t attr, uint32_t cluster, uint32_t size, uint16_t date = 0x5A21,
                         uint16_t time = 0x6000) {
  // Exactly 11 bytes are copied without looking for a terminator, so name11 must be padded with
  // spaces and have no dot between name and extension.
  entry32 e{};
  std::memcpy(e.data(), name11, 11);
  e[11] = attr;
  // The cluster number is split into two halves: 0x00012345 stores 0x0001 at byte 20 and 0x2345 at
  // byte 26.
  write_le16(e.data(), 20, (uint16_t)(cluster >> 16));
  write_le16(e.data(), 22, time);
  write_le16(e.data(), 24, date);
  write_le16(e.data(), 26, (uint16_t)cluster);
  write_le32(e.data(), 28, size);
  return e;
}

// One long-name piece: sequence byte, 13 UTF-16 units (padded with 0 then 0xFFFF), checksum.
inline entry32 fat_lfn_piece(uint8_t seq, const std::u16string &name, unsigned piece_index, uint8_t checksum) {
  // The 13 units lie in runs of 5, 6 and 2. The gaps are bytes 11 to 13, with the attribute and
  // checksum, and bytes 26 and 27, the cluster field, which stays zero here.
  static const unsigned at[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  entry32 e{};
  e[0] = seq;
  // This attribute value is what marks an entry as part of a long name.
  e[11] = 0x0F;
  e[13] = checksum;
  for (unsigned i = 0; i < 13; i++) {
    const size_t k = (size_t)piece_index * 13 + i;
    // A 5-unit name gets its 0 at index 5 and 0xFFFF from 6 to 12. A name of exactly 13 units
    // fills the piece and has neither.
    uint16_t c = k < name.size() ? name[k] : (k == name.size() ? 0 : 0xFFFF);
    write_le16(e.data(), at[i], c);
  }
  return e;
}

// The entries of a long name in disk order followed by its short entry.
inline std::vector<entry32> fat_named(const std::u16string &long_name, const char *name11, uint8_t attr,
                                      uint32_t cluster, uint32_t size) {
  std::vector<entry32> out;
  // The short entry goes last on disk but is built first, because each long-name piece carries the
  // checksum of its 11 name bytes.
  const entry32 s = fat_short(name11, attr, cluster, size);
  const uint8_t sum = lfn_checksum(s.data());
  // Rounds up: 13 units need one piece, 14 need two. An empty name needs none and leaves just the
  // short entry.
  const unsigned pieces = (unsigned)((long_name.size() + 12) / 13);
  // The piece with the end of the name comes first and has 0x40 added to its number, so two pieces
  // are stored as 0x42, 0x01.
  for (unsigned k = pieces; k >= 1; k--)
    out.push_back(fat_lfn_piece((uint8_t)(k | (k == pieces ? 0x40 : 0)), long_name, k - 1, sum));
  out.push_back(s);
  return out;
}

// Marks every entry of a set deleted (first byte 0xE5).
inline std::vector<entry32> deleted(std::vector<entry32> set) {
  // The set is a copy, so the caller's entries stay live. Only the first byte is lost, which is
  // the first name character or the sequence number; cluster, size and checksum remain.
  for (auto &e : set)
    e[0] = 0xE5;
  return set;
}

// Joins the sets in the given order into raw directory bytes, 32 per entry, as put_root and
// put_clusters take them.
inline std::vector<uint8_t> flatten(const std::vector<std::vector<entry32>> &sets) {
  std::vector<uint8_t> out;
  for (const auto &set : sets)
    for (const auto &e : set)
      out.insert(out.end(), e.begin(), e.end());
  return out;
}

// A FAT volume in memory: 512-byte sectors, two FATs.
struct fat_image {
  int kind;
  // reserved, spf (the length of one FAT) and total count sectors, spc counts sectors per cluster,
  // and root_entries counts 32-byte entries.
  uint32_t spc, reserved, fats = 2, root_entries, spf, total;
  uint32_t root_cluster = 2;
  std::vector<uint8_t> bytes;

  fat_image(int kind_, uint32_t total_sectors, uint32_t sectors_per_cluster = 1) : kind(kind_), spc(sectors_per_cluster) {
    total = total_sectors;
    reserved = kind == UP_FAT32 ? 32 : 1;
    root_entries = kind == UP_FAT32 ? 0 : (kind == UP_FAT12 ? 224 : 512);
    // Counts the whole volume as clusters, plus the two reserved FAT entries, so the FAT is never
    // too short for the data area. For FAT12 with 2880 one-sector clusters this gives 2882
    // entries, 4323 bytes and 9 sectors.
    const uint32_t clusters = total / spc + 2;
    const uint32_t fat_bytes = kind == UP_FAT12 ? (clusters * 3 + 1) / 2 : clusters * (kind == UP_FAT16 ? 2 : 4);
    spf = (fat_bytes + 511) / 512;
    // Zeroes make all FAT entries free and all directories empty. The pointer b taken next stays
    // valid because the buffer is not resized afterwards.
    bytes.assign((size_t)total * 512, 0);
    uint8_t *b = bytes.data();
    b[0] = 0xEB;
    b[1] = 0x3C;
    b[2] = 0x90;
    std::memcpy(b + 3, "MSWIN4.1", 8);
    write_le16(b, 11, 512);
    b[13] = (uint8_t)spc;
    write_le16(b, 14, (uint16_t)reserved);
    b[16] = (uint8_t)fats;
    write_le16(b, 17, (uint16_t)root_entries);
    // The 16-bit field holds totals up to 65535. Larger ones go into the 32-bit field, and the
    // field not used stays zero.
    if (total < 65536)
      write_le16(b, 19, (uint16_t)total);
    else
      write_le32(b, 32, total);
    b[21] = 0xF8;
    // FAT32 stores its FAT length in a 32-bit field and names the root's first cluster. Its 16-bit
    // length at byte 22 stays zero.
    if (kind == UP_FAT32) {
      write_le32(b, 36, spf);
      write_le32(b, 44, root_cluster);
    } else {
      write_le16(b, 22, (uint16_t)spf);
    }
    b[510] = 0x55;
    b[511] = 0xAA;
    // set_fat uses kind, reserved, fats and spf, so it can be called only once these are set and
    // the buffer exists. It cuts the value to the entry width: FAT12 stores 0xFF8 here, FAT16
    // 0xFFF8.
    set_fat(0, 0x0FFFFFF8);
    set_fat(1, 0x0FFFFFFF);
    if (kind == UP_FAT32)
      set_fat(root_cluster, 0x0FFFFFFF);
  }
  // Rounded up to whole sectors: 224 entries take 14 sectors, 512 take 32, and the 0 of FAT32
  // takes none.
  uint64_t root_dir_sectors() const { return ((uint64_t)root_entries * 32 + 511) / 512; }
  uint64_t data_start() const { return reserved + (uint64_t)fats * spf + root_dir_sectors(); }
  uint32_t cluster_size() const { return spc * 512; }
  uint32_t cluster_count() const { return (uint32_t)((total - data_start()) / spc); }
  // Data clusters are numbered from 2, so n must be at least 2; a smaller number would wrap around
  // in the unsigned subtraction.
  uint64_t cluster_offset(uint32_t n) const { return (data_start() + (uint64_t)(n - 2) * spc) * 512; }
  uint8_t *cluster(uint32_t n) { return bytes.data() + cluster_offset(n); }
  // The fixed root directory follows the last FAT. On FAT32 it has no sectors, so this is the same
  // place as cluster 2.
  uint64_t root_offset() const { return (reserved + (uint64_t)fats * spf) * 512; }
  uint32_t eoc() const { return kind == UP_FAT12 ? 0xFFF : kind == UP_FAT16 ? 0xFFFF : 0x0FFFFFFF; }

  void set_fat(uint32_t n, uint32_t v) {
    // Every FAT copy gets the same value, so the copies stay identical.
    for (uint32_t f = 0; f < fats; f++) {
      uint8_t *fat = bytes.data() + ((uint64_t)reserved + (uint64_t)f * spf) * 512;
      if (kind == UP_FAT12) {
        // Two 12-bit entries share three bytes: entry 4 starts at byte 6 and entry 5 at byte 7.
        const size_t b = n + n / 2;
        uint16_t cur = read_le16(fat, b);
        // An odd entry is the upper 12 bits of the 16 read, an even one the lower 12. The
        // remaining four bits belong to a neighbour and are kept.
        cur = (n & 1) ? (uint16_t)((cur & 0x000F) | ((v & 0xFFF) << 4)) : (uint16_t)((cur & 0xF000) | (v & 0xFFF));
        write_le16(fat, b, cur);
      } else if (kind == UP_FAT16) {
        write_le16(fat, (size_t)n * 2, (uint16_t)v);
      } else {
        write_le32(fat, (size_t)n * 4, v);
      }
    }
  }
  // Links the clusters into one chain ending with end of chain.
  void chain(const std::vector<uint32_t> &clusters) {
    // For 5, 6, 9 this writes 5 to 6, 6 to 9 and the end mark in 9. An empty list changes nothing.
    for (size_t i = 0; i < clusters.size(); i++)
      set_fat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : eoc());
  }
  // Writes entries into the FAT12/16 root directory.
  void put_root(const std::vector<uint8_t> &entries) { std::memcpy(bytes.data() + root_offset(), entries.data(), entries.size()); }
  // Writes entries over the given clusters, in order (no chain is made).
  void put_clusters(const std::vector<uint32_t> &clusters, const std::vector<uint8_t> &entries) {
    // Clusters may be out of order or apart. Writing stops when either list runs out: the rest of
    // the last cluster keeps its bytes, and entries beyond the given clusters are not written.
    size_t at = 0;
    for (uint32_t c : clusters) {
      if (at >= entries.size())
        break;
      const size_t n = std::min<size_t>(cluster_size(), entries.size() - at);
      std::memcpy(cluster(c), entries.data() + at, n);
      at += n;
    }
  }
  // A subdirectory's "." and ".." entries.
  static std::vector<entry32> dots(uint32_t self, uint32_t parent) {
    // The parent number is stored as given. FAT uses 0 there when the parent is the root
    // directory.
    return {fat_short(".          ", 0x10, self, 0), fat_short("..         ", 0x10, parent, 0)};
  }
  // Fills the clusters with a recognisable pattern of the given seed.
  void fill(uint32_t n, uint8_t seed) {
    uint8_t *c = cluster(n);
    // The values wrap at 256: seed 1 gives 1, 14, 27 and so on. Different seeds differ at every
    // position, so a copy from the wrong cluster shows up.
    for (uint32_t i = 0; i < cluster_size(); i++)
      c[i] = (uint8_t)(seed + i * 13);
  }
};

// The caller owns the record and has to free it. Fields other than these three keep what
// new_partition gave them.
inline partition *make_partition(int kind, uint64_t offset, uint64_t size, const arch_ops *arch = &arch_none) {
  partition *p = new_partition(arch);
  p->part_offset = offset;
  p->part_size = size;
  p->upart_type = kind;
  return p;
}

// Names (bare or paths) of a list, in order.
inline std::vector<std::string> names_of(const file_list &list) {
  std::vector<std::string> out;
  // An entry without a name becomes an empty string, so the positions in the result still agree
  // with the list.
  for (const file_entry *e = list.head; e != nullptr; e = e->next)
    out.push_back(e->name ? e->name : "");
  return out;
}

// Gives the first entry of that name, or null. The pointer belongs to the list and ends with it.
inline const file_entry *find_entry(const file_list &list, const std::string &name) {
  for (const file_entry *e = list.head; e != nullptr; e = e->next)
    if (e->name != nullptr && name == e->name)
      return e;
  return nullptr;
}

// A directory context ready for a walk into its own found-files list.
struct walk_fixture {
  // ctx points at the found list of this same object, so a copied fixture would still refer to the
  // list of the first one.
  dir_context ctx{};
  file_list found{nullptr, nullptr};
  walk_fixture() { ctx.found_files = &found; }
  ~walk_fixture() {
    // The directory is closed before the list is freed, and only if a walk has set both the
    // function and its private data.
    if (ctx.close_dir != nullptr && ctx.private_data != nullptr)
      ctx.close_dir(&ctx);
    free_file_list(&found);
  }
};

// ---- exFAT --------------------------------------------------------------------------------------

// One entry set: File, Stream Extension and File Name entries. flags are the stream's flags
// (0x01 allocation possible, 0x02 no FAT chain).
inline std::vector<entry32> exfat_set(const std::u16string &name, uint16_t attr, uint32_t first_cluster, uint64_t size,
                                      uint8_t flags = 0x01, bool is_deleted = false, uint32_t created = 0x56A14000,
                                      uint32_t modified = 0x56A24000, uint32_t accessed = 0x56A30000) {
  // Each name entry holds 15 units: a 15-unit name needs one entry, a 16-unit name two.
  const unsigned name_entries = (unsigned)((name.size() + 14) / 15);
  std::vector<entry32> set(2 + name_entries);
  entry32 &f = set[0];
  f[0] = 0x85;
  // Counts the entries after this one, the stream and the names, so a 16-unit name gives 3 in a
  // set of four.
  f[1] = (uint8_t)(1 + name_entries);
  write_le16(f.data(), 4, attr);
  write_le32(f.data(), 8, created);
  write_le32(f.data(), 12, modified);
  write_le32(f.data(), 16, accessed);
  entry32 &s = set[1];
  s[0] = 0xC0;
  s[1] = flags;
  // The length is in UTF-16 units and has one byte, so a name can have at most 255.
  s[3] = (uint8_t)name.size();
  // The valid length here and the data length at byte 24 are equal, so the whole file counts as
  // written.
  write_le64(s.data(), 8, size);
  write_le32(s.data(), 20, first_cluster);
  write_le64(s.data(), 24, size);
  for (unsigned k = 0; k < name_entries; k++) {
    entry32 &n = set[2 + k];
    n[0] = 0xC1;
    // Stops at the end of the name; unused units in the last entry stay zero.
    for (unsigned i = 0; i < 15 && k * 15 + i < name.size(); i++)
      write_le16(n.data(), 2 + 2 * i, name[k * 15 + i]);
  }
  // Deletion in exFAT only clears the top bit of each type byte: 0x85, 0xC0 and 0xC1 become 0x05,
  // 0x40 and 0x41. The rest of the set is kept.
  if (is_deleted)
    for (auto &e : set)
      e[0] &= 0x7F;
  return set;
}

// An exFAT volume in memory: 512-byte sectors; the allocation bitmap in cluster 2, the root
// directory in cluster 4 (one cluster, chained).
struct exfat_image {
  // The shift is the power of two of sectors per cluster: 0 means 512 bytes, 3 means 4096.
  uint32_t cluster_shift, cluster_count;
  uint32_t fat_offset = 24, heap_offset;
  uint32_t root_cluster = 4, bitmap_cluster = 2;
  std::vector<uint8_t> bytes;

  explicit exfat_image(uint32_t clusters = 2000, uint32_t shift = 0) : cluster_shift(shift), cluster_count(clusters) {
    // One 32-bit entry per cluster plus two reserved ones, rounded up. 2000 clusters give 8008
    // bytes, 16 sectors, and so a heap at sector 40.
    const uint32_t fat_sectors = (uint32_t)(((uint64_t)(clusters + 2) * 4 + 511) / 512);
    heap_offset = fat_offset + fat_sectors;
    bytes.assign(((size_t)heap_offset << 9) + ((size_t)clusters << (9 + shift)), 0);
    uint8_t *b = bytes.data();
    b[0] = 0xEB;
    b[1] = 0x76;
    b[2] = 0x90;
    std::memcpy(b + 3, "EXFAT   ", 8);
    write_le64(b, 72, bytes.size() / 512);
    write_le32(b, 80, fat_offset);
    write_le32(b, 84, fat_sectors);
    write_le32(b, 88, heap_offset);
    write_le32(b, 92, clusters);
    write_le32(b, 96, root_cluster);
    // Sector size as a power of two: 9 stands for 512 bytes. The sector shifts below rely on it.
    b[108] = 9;
    b[109] = (uint8_t)shift;
    b[110] = 1;
    b[510] = 0x55;
    b[511] = 0xAA;
    set_fat(0, 0xFFFFFFF8);
    set_fat(1, 0xFFFFFFFF);
    set_fat(bitmap_cluster, 0xFFFFFFFF);
    set_fat(3, 0xFFFFFFFF); // up-case table
    set_fat(root_cluster, 0xFFFFFFFF);
    // The bitmap, the up-case table and the root directory occupy these clusters, so they are
    // marked as allocated.
    for (uint32_t c : {2u, 3u, 4u})
      set_used(c);
    entry32 bitmap{};
    bitmap[0] = 0x81;
    write_le32(bitmap.data(), 20, bitmap_cluster);
    // One bit per cluster, rounded up: 2000 clusters need 250 bytes. The bitmap has a single
    // cluster, so with 512-byte clusters the volume can have at most 4096 of them.
    write_le64(bitmap.data(), 24, (clusters + 7) / 8);
    // The bitmap entry takes the first 32 bytes of the root, which is why put_root starts writing
    // at byte 32.
    std::memcpy(cluster(root_cluster), bitmap.data(), 32);
  }
  uint32_t cluster_size() const { return 512u << cluster_shift; }
  // The cluster number is widened to 64 bits before the shift, so offsets past 4 GiB do not
  // overflow.
  uint64_t cluster_offset(uint32_t n) const { return ((uint64_t)heap_offset << 9) + ((uint64_t)(n - 2) << (9 + cluster_shift)); }
  uint8_t *cluster(uint32_t n) { return bytes.data() + cluster_offset(n); }
  void set_fat(uint32_t n, uint32_t v) { write_le32(bytes.data(), ((size_t)fat_offset << 9) + (size_t)n * 4, v); }
  void chain(const std::vector<uint32_t> &clusters) {
    // Only the FAT is linked. The allocation bitmap is separate and needs set_used for each
    // cluster.
    for (size_t i = 0; i < clusters.size(); i++)
      set_fat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0xFFFFFFFF);
  }
  // The lowest bit of a byte is its first cluster: cluster 2 is bit 0 of byte 0, cluster 10 is bit
  // 0 of byte 1. There is no call to clear a bit.
  void set_used(uint32_t n) { cluster(bitmap_cluster)[(n - 2) / 8] |= (uint8_t)(1u << ((n - 2) % 8)); }
  // Entries after the bitmap entry of the root directory.
  void put_root(const std::vector<uint8_t> &entries) { std::memcpy(cluster(root_cluster) + 32, entries.data(), entries.size()); }
  void put_clusters(const std::vector<uint32_t> &clusters, const std::vector<uint8_t> &entries) {
    // Neither the FAT nor the bitmap is touched here, so chain and set_used must be called where
    // the test needs them.
    size_t at = 0;
    for (uint32_t c : clusters) {
      if (at >= entries.size())
        break;
      const size_t n = std::min<size_t>(cluster_size(), entries.size() - at);
      std::memcpy(cluster(c), entries.data() + at, n);
      at += n;
    }
  }
  void fill(uint32_t n, uint8_t seed) {
    uint8_t *c = cluster(n);
    // The step is 7 where the FAT volume uses 13, so the same seed gives different bytes on the
    // two kinds of volume.
    for (uint32_t i = 0; i < cluster_size(); i++)
      c[i] = (uint8_t)(seed + i * 7);
  }
};
