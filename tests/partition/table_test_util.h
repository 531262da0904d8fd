// Helpers of the partition-table tests: MBR and GPT sectors built byte by byte, a log capture, and
// owners that close disks and free lists.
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
#include "partition/crc32.h"
#include "partition/partition.h"
#include "support/log_capture.h"

namespace tabletest {

using ::log_capture;


inline std::vector<std::string> buffer_lines() {
  std::vector<std::string> v;
  // The extra byte leaves room for the NUL after a line of the greatest length.
  char line[MSG_BUFFER_LINE_MAX + 1];
  for (unsigned i = 0; i < msg_buffer_count(); i++) {
    msg_buffer_line(i, line);
    v.emplace_back(line);
  }
  return v;
}

inline std::string buffer_text() {
  std::string t;
  // Each line gets a newline, the last one too, and an empty buffer gives an empty string.
  for (const std::string &l : buffer_lines())
    t += l + "\n";
  return t;
}

inline bool contains(const std::string &hay, const std::string &needle) { return hay.find(needle) != std::string::npos; }

// Closes the disk at the end of the scope, also when a fatal assertion leaves the test early. Do
// not copy it, since both copies would close the same disk.
struct disk_owner {
  disk *d;
  explicit disk_owner(const std::vector<uint8_t> &bytes, uint32_t ss = 512, int mode = 0)
      : d(mem_disk_open(bytes, "mem", mode, ss)) {}
  ~disk_owner() { d->close(d); }
  disk *operator->() const { return d; }
  // Lets the owner be passed directly wherever a disk pointer is expected, as in the read calls of
  // the tests.
  operator disk *() const { return d; }
};

// Takes over the list that a reader returns and frees it at the end of the scope. Do not copy it,
// since both copies would free the same list.
struct list_owner {
  list_part *l;
  explicit list_owner(list_part *list) : l(list) {}
  ~list_owner() { free_partition_list(l, 1); }
  // Builds a new vector on each call, empty for a null list. The pointers are borrowed and end
  // with the owner.
  std::vector<const partition *> parts() const {
    std::vector<const partition *> v;
    for (const list_part *e = l; e != nullptr; e = e->next)
      v.push_back(e->part);
    return v;
  }
  size_t count() const { return partition_list_count(l); }
};

inline std::string line_of(const partition *p, const disk *d) {
  // The text is turned into a std::string before this buffer goes out of scope, so the caller gets
  // its own copy.
  char out[200];
  return partition_line(p, d, out);
}

// ---- MBR ----------------------------------------------------------------------------------------

struct chs {
  unsigned c, h, s;
};

// CHS fields of a sector number with the given geometry; 1023/heads-1/sectors beyond cylinder 1023.
inline chs chs_of(uint64_t lba, unsigned heads, unsigned sectors) {
  // With 255 heads and 63 sectors, sector 2048 is cylinder 0, head 32, sector 33. Sectors count
  // from 1, the other two from 0.
  const uint64_t c = lba / sectors / heads;
  if (c > 1023)
    return {1023, heads - 1, sectors};
  return {(unsigned)c, (unsigned)((lba / sectors) % heads), (unsigned)(lba % sectors + 1)};
}

inline void put_chs(uint8_t *p, chs v) {
  p[0] = (uint8_t)v.h;
  // The cylinder has 10 bits: its top two share this byte with the 6-bit sector, and the low eight
  // follow. So 1023/254/63 is stored as FE FF FF.
  p[1] = (uint8_t)((v.s & 0x3F) | ((v.c >> 2) & 0xC0));
  p[2] = (uint8_t)v.c;
}

// Writes entry idx (0-3) of the boot record at byte offset at.
inline void put_entry(std::vector<uint8_t> &img, uint64_t at, int idx, uint8_t boot, uint8_t sys, uint32_t first,
                      uint32_t count, chs start, chs end) {
  // Entry 3 ends at byte 510 of the record, right before the end mark.
  uint8_t *e = img.data() + at + 446 + 16 * idx;
  e[0] = boot;
  put_chs(e + 1, start);
  e[4] = sys;
  put_chs(e + 5, end);
  write_le32(e, 8, first);
  write_le32(e, 12, count);
}

// The same with CHS fields that agree with the LBA fields (base = sector of the entry's base).
inline void put_entry_lba(std::vector<uint8_t> &img, uint64_t at, int idx, uint8_t boot, uint8_t sys, uint64_t base,
                          uint32_t first, uint32_t count, unsigned heads = 255, unsigned sectors = 63) {
  // The stored start stays relative to base, while the CHS fields use the absolute sector. The
  // count must be at least 1, because the end is the last sector inside the partition.
  put_entry(img, at, idx, boot, sys, first, count, chs_of(base + first, heads, sectors),
            chs_of(base + first + count - 1, heads, sectors));
}

inline void put_endmark(std::vector<uint8_t> &img, uint64_t at) {
  img[at + 510] = 0x55;
  img[at + 511] = 0xAA;
}

// ---- GPT ----------------------------------------------------------------------------------------

// GUID text into the on-disk mixed-endian bytes.
inline std::vector<uint8_t> guid_bytes(const std::string &text) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '-')
      continue;
    // Takes two digits at once, and the extra step below skips the second. The text must hold 32
    // hex digits, as 16 bytes are read from the result.
    b.push_back((uint8_t)std::stoul(text.substr(i, 2), nullptr, 16));
    i++;
  }
  // The first three groups are stored with their bytes reversed and the rest as written:
  // EBD0A0A2-B9E5-4433 becomes A2 A0 D0 EB E5 B9 33 44.
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::vector<uint8_t> out(16);
  for (int i = 0; i < 16; i++)
    out[i] = b[order[i]];
  return out;
}

inline bool guid_equals(const uint8_t *g, const std::string &text) {
  return std::memcmp(g, guid_bytes(text).data(), 16) == 0;
}

constexpr const char *GUID_MS_DATA = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
constexpr const char *GUID_EFI = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
constexpr const char *GUID_LINUX_LVM = "E6D6D379-F507-44C2-A23C-238F2A3DF928";
constexpr const char *GUID_LINUX_DATA = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";

struct gpt_entry_spec {
  // An empty type leaves the type bytes zero, and an empty unique takes a fixed default that is
  // the same for each such entry. Names are cut at 36 units.
  std::string type;
  std::string unique;
  uint64_t first, last;
  std::u16string name;
};

// A disk with a protective MBR, the primary header at LBA 1 with its array at LBA 2, and the
// alternate array and header at the end.
struct gpt_image {
  std::vector<uint8_t> img;
  uint32_t ss;
  uint32_t entries, entsz;
  uint64_t sectors;

  gpt_image(uint64_t nsectors, const std::vector<gpt_entry_spec> &specs, uint32_t ss_ = 512, uint32_t entries_ = 128,
            uint32_t entsz_ = 128)
      : img(nsectors * ss_, 0), ss(ss_), entries(entries_), entsz(entsz_), sectors(nsectors) {
    put_entry(img, 0, 0, 0, 0xEE, 1, (uint32_t)(nsectors - 1), {0, 0, 2}, {1023, 254, 63});
    put_endmark(img, 0);
    // There must be no more specs than entries, and entsz must be at least 128, since the name
    // field ends at byte 128 of its entry.
    std::vector<uint8_t> array((size_t)entries * entsz, 0);
    for (size_t i = 0; i < specs.size(); i++) {
      uint8_t *e = array.data() + i * entsz;
      const gpt_entry_spec &s = specs[i];
      if (!s.type.empty())
        std::memcpy(e, guid_bytes(s.type).data(), 16);
      std::memcpy(e + 16, guid_bytes(s.unique.empty() ? "11111111-2222-3333-4444-555555555555" : s.unique).data(), 16);
      write_le64(e, 32, s.first);
      write_le64(e, 40, s.last);
      for (size_t k = 0; k < s.name.size() && k < 36; k++)
        write_le16(e, 56 + 2 * k, (uint16_t)s.name[k]);
    }
    // Rounded up to whole sectors: 128 entries of 128 bytes are 16384 bytes, or 32 sectors of 512.
    const uint64_t array_sectors = (array.size() + ss - 1) / ss;
    const uint64_t last = nsectors - 1;
    std::memcpy(img.data() + 2 * ss, array.data(), array.size());
    std::memcpy(img.data() + (last - array_sectors) * ss, array.data(), array.size());
    // With 2048 sectors of 512 bytes, the usable range is 34 to 2014, the alternate array fills
    // 2015 to 2046 and its header is sector 2047.
    write_header(1, last, 2, 2 + array_sectors, last - array_sectors - 1, crc32_gpt(array.data(), array.size()));
    write_header(last, 1, last - array_sectors, 2 + array_sectors, last - array_sectors - 1,
                 crc32_gpt(array.data(), array.size()));
  }

  uint8_t *header(uint64_t lba) { return img.data() + lba * ss; }
  uint64_t last_lba() const { return sectors - 1; }

  void write_header(uint64_t lba, uint64_t alt, uint64_t table, uint64_t first_usable, uint64_t last_usable,
                    uint32_t array_crc) {
    uint8_t *h = header(lba);
    std::memcpy(h, "EFI PART", 8);
    write_le32(h, 8, 0x00010000);
    write_le32(h, 12, 92);
    write_le64(h, 24, lba);
    write_le64(h, 32, alt);
    write_le64(h, 40, first_usable);
    write_le64(h, 48, last_usable);
    std::memcpy(h + 56, guid_bytes("8A1F3C55-0D2E-4B7A-9C61-2F4E5D6A7B01").data(), 16);
    write_le64(h, 72, table);
    write_le32(h, 80, entries);
    write_le32(h, 84, entsz);
    write_le32(h, 88, array_crc);
    fix_header_crc(lba);
  }

  void fix_header_crc(uint64_t lba) {
    uint8_t *h = header(lba);
    uint32_t size = read_le32(h, 12);
    // A size outside this range keeps the old CRC, as hashing it could run past the header's
    // sector.
    if (size < 92 || size > ss)
      return;
    // The CRC covers its own field, which must count as zero while it is computed.
    write_le32(h, 16, 0);
    write_le32(h, 16, crc32_gpt(h, size));
  }

  // Entry i of the array that the header at lba points to.
  uint8_t *entry(uint64_t lba, unsigned i) { return img.data() + read_le64(header(lba), 72) * ss + (size_t)i * entsz; }

  // After editing the array of the header at lba: its CRC in the header, then the header's CRC.
  void fix_array_crc(uint64_t lba) {
    uint8_t *h = header(lba);
    // Widened before multiplying, so large header values do not wrap at 32 bits.
    const uint64_t n = (uint64_t)read_le32(h, 80) * read_le32(h, 84);
    write_le32(h, 88, crc32_gpt(img.data() + read_le64(h, 72) * ss, (size_t)n));
    // This must come last, because the header's CRC also covers the array CRC just stored. The
    // other header and array are not touched.
    fix_header_crc(lba);
  }
};

} // namespace tabletest
