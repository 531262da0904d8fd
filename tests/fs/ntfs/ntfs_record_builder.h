// MFT records built byte by byte for the parser tests: a header and attributes appended in order.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "disk/byte_order.h"

// 100-ns units since 1601 for a Unix time.
inline uint64_t ntfs_time(int64_t unix_seconds) { return (uint64_t)(unix_seconds + 11644473600LL) * 10000000ULL; }

struct record_builder {
  std::vector<uint8_t> bytes;
  uint32_t end = 0x38;

  explicit record_builder(uint16_t flags = 0x0001, uint32_t size = 1024) : bytes(size, 0) {
    memcpy(bytes.data(), "FILE", 4);
    write_le16(bytes.data(), 0x04, 0x30);
    write_le16(bytes.data(), 0x06, (uint16_t)(size / 512 + 1));
    write_le16(bytes.data(), 0x14, 0x38);
    write_le16(bytes.data(), 0x16, flags);
    write_le32(bytes.data(), 0x1C, size);
    finish();
  }
  void finish() {
    write_le32(bytes.data(), end, 0xFFFFFFFF);
    write_le32(bytes.data(), 0x18, end + 8);
  }
  // Appends an attribute header of the given length; returns its offset.
  uint32_t attr(uint32_t type, uint32_t length, bool non_resident, const std::u16string &name = u"",
                uint16_t flags = 0) {
    const uint32_t off = end;
    write_le32(bytes.data(), off, type);
    write_le32(bytes.data(), off + 4, length);
    bytes[off + 8] = non_resident ? 1 : 0;
    bytes[off + 9] = (uint8_t)name.size();
    write_le16(bytes.data(), off + 12, flags);
    if (!name.empty()) {
      const uint16_t name_off = non_resident ? 0x40 : 0x18;
      write_le16(bytes.data(), off + 10, name_off);
      for (size_t i = 0; i < name.size(); i++)
        write_le16(bytes.data(), off + name_off + 2 * i, (uint16_t)name[i]);
    }
    end += length;
    finish();
    return off;
  }
  uint32_t resident(uint32_t type, const std::vector<uint8_t> &value, const std::u16string &name = u"",
                    uint16_t flags = 0) {
    const uint32_t value_off = (uint32_t)(0x18 + 2 * name.size() + 7) & ~7u;
    const uint32_t length = (uint32_t)(value_off + value.size() + 7) & ~7u;
    const uint32_t off = attr(type, length, false, name, flags);
    write_le32(bytes.data(), off + 0x10, (uint32_t)value.size());
    write_le16(bytes.data(), off + 0x14, (uint16_t)value_off);
    memcpy(bytes.data() + off + value_off, value.data(), value.size());
    return off;
  }
  uint32_t non_resident(uint32_t type, const std::vector<uint8_t> &pairs, int64_t lowest, int64_t highest,
                        uint64_t allocated, uint64_t data, uint64_t initialized, const std::u16string &name = u"",
                        uint16_t flags = 0) {
    const uint32_t pairs_off = (uint32_t)(0x40 + 2 * name.size() + 7) & ~7u;
    const uint32_t length = (uint32_t)(pairs_off + pairs.size() + 1 + 7) & ~7u;
    const uint32_t off = attr(type, length, true, name, flags);
    write_le64(bytes.data(), off + 0x10, (uint64_t)lowest);
    write_le64(bytes.data(), off + 0x18, (uint64_t)highest);
    write_le16(bytes.data(), off + 0x20, (uint16_t)pairs_off);
    write_le64(bytes.data(), off + 0x28, allocated);
    write_le64(bytes.data(), off + 0x30, data);
    write_le64(bytes.data(), off + 0x38, initialized);
    memcpy(bytes.data() + off + pairs_off, pairs.data(), pairs.size());
    return off;
  }
  void standard_information(int64_t changed) {
    std::vector<uint8_t> v(0x48, 0);
    write_le64(v.data(), 0x08, ntfs_time(changed));
    resident(0x10, v);
  }
  void file_name(uint64_t parent, const std::u16string &name, uint8_t type, uint64_t created) {
    std::vector<uint8_t> v(0x42 + 2 * name.size(), 0);
    write_le64(v.data(), 0x00, parent | (3ULL << 48)); // a sequence number the reader must ignore
    write_le64(v.data(), 0x08, created);
    v[0x40] = (uint8_t)name.size();
    v[0x41] = type;
    for (size_t i = 0; i < name.size(); i++)
      write_le16(v.data(), 0x42 + 2 * i, (uint16_t)name[i]);
    resident(0x30, v);
  }
  void index_root() { resident(0x90, std::vector<uint8_t>(0x30, 0)); }
};
