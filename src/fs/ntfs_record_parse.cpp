// MFT record bytes: header, attribute headers, resident values and mapping pairs, all read with
// bounds checks against the record buffer.
#include <algorithm>
#include <cstring>

#include "disk/byte_order.h"
#include "fs/ntfs_lib.h"
#include "fs/ntfs_record.h"

namespace {

constexpr size_t RECORD_HEADER = 0x30;      // through the base record reference and instance
constexpr uint32_t RESIDENT_HEADER = 0x18;
constexpr uint32_t NON_RESIDENT_HEADER = 0x40;
constexpr size_t ATTR_LIST_ENTRY_HEADER = 0x1A; // through the attribute instance; the name follows
constexpr int64_t NTFS_EPOCH_SECONDS = 11644473600LL; // 1601-01-01 to 1970-01-01

// A little-endian signed value of n bytes (1 to 8).
int64_t read_signed(const uint8_t *p, unsigned n) {
  // Built up unsigned, so that a byte shifted into the top bit is well defined; the cast at the
  // end gives the sign.
  uint64_t v = 0;
  for (unsigned i = 0; i < n; i++)
    v |= (uint64_t)p[i] << (8 * i);
  // Copies the sign bit into the bytes above: the single byte 0xF0 becomes -16. With n at 8 there
  // is nothing to fill, and a shift by 64 would be undefined. n must not be 0, which the callers
  // check first.
  if (n < 8 && (p[n - 1] & 0x80))
    v |= ~0ULL << (8 * n);
  return (int64_t)v;
}

} // namespace

// Dividing before the cast keeps even the largest stored time within int64_t; times before 1970
// come out negative.
int64_t ntfs_time_to_unix(uint64_t ntfs_time) { return (int64_t)(ntfs_time / 10000000ULL) - NTFS_EPOCH_SECONDS; }

uint16_t ntfs_record_flags(const uint8_t *record, size_t size) {
  // The 0 reads as a record neither in use nor a directory.
  if (size < RECORD_HEADER)
    return 0;
  return read_le16(record, 0x16);
}

bool ntfs_record_attributes(const uint8_t *record, size_t size, std::vector<ntfs_attr_header> *out) {
  out->clear();
  // A torn record marked "BAAD" fails here too.
  if (size < RECORD_HEADER || memcmp(record, "FILE", 4) != 0)
    return false;
  const uint32_t attrs_offset = read_le16(record, 0x14);
  // The used size comes from the record itself, so the real buffer size caps it.
  const uint64_t limit = std::min<uint64_t>(read_le32(record, 0x18), size);
  if (attrs_offset < 0x18 || attrs_offset >= limit)
    return false;
  uint64_t off = attrs_offset;
  while (off + 8 <= limit) {
    ntfs_attr_header a{};
    a.type = read_le32(record, off);
    if (a.type == NTFS_ATTR_END)
      break;
    a.offset = (uint32_t)off;
    a.length = read_le32(record, off + 4);
    // The minimum length keeps the fixed fields readable and makes each pass advance; a length of
    // 0 would loop forever. off is 64 bits wide, so the sum cannot wrap.
    if (a.length < RESIDENT_HEADER || off + a.length > limit)
      break;
    a.non_resident = record[off + 8] != 0;
    a.name_length = record[off + 9];
    a.name_offset = read_le16(record, off + 10);
    a.flags = read_le16(record, off + 12);
    if (a.name_length != 0 && (uint64_t)a.name_offset + 2u * a.name_length > a.length)
      break;
    if (a.non_resident) {
      if (a.length < NON_RESIDENT_HEADER)
        break;
      a.lowest_vcn = (int64_t)read_le64(record, off + 0x10);
      a.highest_vcn = (int64_t)read_le64(record, off + 0x18);
      a.mapping_pairs_offset = read_le16(record, off + 0x20);
      a.allocated_size = read_le64(record, off + 0x28);
      a.data_size = read_le64(record, off + 0x30);
      a.initialized_size = read_le64(record, off + 0x38);
      // An offset equal to the length passes: ntfs_decode_runs then starts at its end and finds no
      // pairs.
      if (a.mapping_pairs_offset > a.length)
        break;
    } else {
      a.value_length = read_le32(record, off + 0x10);
      a.value_offset = read_le16(record, off + 0x14);
      if ((uint64_t)a.value_offset + a.value_length > a.length)
        break;
    }
    out->push_back(a);
    off += a.length;
  }
  return true;
}

const uint8_t *ntfs_attr_value(const uint8_t *record, const ntfs_attr_header &a) {
  if (a.non_resident)
    return nullptr;
  // Only valid with the buffer that a was parsed from, since the offsets were checked against that
  // one.
  return record + a.offset + a.value_offset;
}

bool ntfs_decode_runs(const uint8_t *record, const ntfs_attr_header &a, std::vector<ntfs_run> *out) {
  out->clear();
  // A highest VCN of -1 is allowed: with lowest VCN 0 and no pairs it describes an attribute
  // without clusters.
  if (!a.non_resident || a.lowest_vcn < 0 || a.highest_vcn < -1)
    return false;
  const uint8_t *p = record + a.offset + a.mapping_pairs_offset;
  const uint8_t *end = record + a.offset + a.length;
  int64_t vcn = a.lowest_vcn;
  // Carried from run to run, because each pair stores its cluster as a difference from the
  // previous mapped run.
  int64_t lcn = 0;
  while (p < end && *p != 0) {
    // The low half of the header byte counts length bytes, the high half cluster bytes. 21 18 34
    // 56 (hex) is 24 clusters at LCN 0x5634; a following 11 08 F0 is 8 clusters, 16 lower, at
    // 0x5624.
    const unsigned length_bytes = *p & 0x0F;
    const unsigned lcn_bytes = *p >> 4;
    if (length_bytes == 0 || length_bytes > 8 || lcn_bytes > 8 || p + 1 + length_bytes + lcn_bytes > end)
      return false;
    const int64_t length = read_signed(p + 1, length_bytes);
    // Also keeps vcn + length below from overflowing.
    if (length <= 0 || length > INT64_MAX - vcn)
      return false;
    int64_t run_lcn = NTFS_LCN_HOLE;
    // A pair without cluster bytes is a hole and leaves lcn alone, so the next difference still
    // counts from the last mapped run.
    if (lcn_bytes != 0) {
      const int64_t delta = read_signed(p + 1 + length_bytes, lcn_bytes);
      if ((delta > 0 && lcn > INT64_MAX - delta) || (delta < 0 && lcn < INT64_MIN - delta))
        return false;
      lcn += delta;
      // A negative cluster would be mistaken for the hole and not-mapped markers.
      if (lcn < 0)
        return false;
      run_lcn = lcn;
    }
    out->push_back({vcn, run_lcn, length});
    vcn += length;
    p += 1 + length_bytes + lcn_bytes;
  }
  // A highest VCN, when given, must be where the pairs end.
  return a.highest_vcn == 0 || a.highest_vcn == vcn - 1;
}

bool ntfs_decode_runlist(const uint8_t *record, const ntfs_attr_header &a, unsigned cluster_size_bits,
                         std::vector<ntfs_run> *out) {
  out->clear();
  // The limit on cluster_size_bits keeps the shifts below in range.
  if (!a.non_resident || a.lowest_vcn < 0 || cluster_size_bits > 31)
    return false;
  std::vector<ntfs_run> runs;
  if (!ntfs_decode_runs(record, a, &runs))
    return false;
  // With a lowest VCN of 16, clusters 0 to 15 become one not-mapped element, so the list still
  // starts at VCN 0.
  if (a.lowest_vcn > 0)
    out->push_back({0, NTFS_LCN_NOT_MAPPED, a.lowest_vcn});
  out->insert(out->end(), runs.begin(), runs.end());
  // The first extent of an attribute continued in other records ends with a part they hold.
  if (a.lowest_vcn == 0 && a.highest_vcn != 0) {
    const int64_t vcn = a.highest_vcn + 1;
    // Rounds up without adding to the size first, which could wrap. 10000 bytes in 4096-byte
    // clusters give 2 + 1 = 3; if the highest VCN is 1, the trailing element is one cluster at VCN
    // 2.
    const uint64_t clusters = (a.allocated_size >> cluster_size_bits) +
                              ((a.allocated_size & ((1ULL << cluster_size_bits) - 1)) != 0);
    if (clusters > (uint64_t)INT64_MAX)
      return false;
    const int64_t max_cluster = (int64_t)clusters - 1;
    // From here a false return can leave runs in out, so callers must go by the result.
    if (a.highest_vcn > max_cluster)
      return false;
    if (a.highest_vcn < max_cluster)
      out->push_back({vcn, NTFS_LCN_NOT_MAPPED, max_cluster - a.highest_vcn});
  }
  return true;
}

uint64_t ntfs_record_base(const uint8_t *record, size_t size) {
  // A short buffer gives the same 0 as a base record.
  if (size < RECORD_HEADER)
    return 0;
  return read_le64(record, 0x20) & NTFS_MREF_MASK;
}

bool ntfs_parse_attribute_list(const uint8_t *value, size_t length, std::vector<ntfs_attr_list_entry> *out) {
  out->clear();
  size_t off = 0;
  while (off + ATTR_LIST_ENTRY_HEADER <= length) {
    ntfs_attr_list_entry e{};
    e.type = read_le32(value, off);
    const uint16_t entry_length = read_le16(value, off + 4);
    e.name_length = value[off + 6];
    const uint8_t name_offset = value[off + 7];
    // The minimum also guarantees that off advances.
    if (entry_length < ATTR_LIST_ENTRY_HEADER || off + entry_length > length)
      break;
    if (e.name_length != 0 && (name_offset < ATTR_LIST_ENTRY_HEADER ||
                               (size_t)name_offset + 2u * e.name_length > entry_length))
      break;
    // Points into value, which must outlive the entries. When name_length is 0 the offset was not
    // checked, so the pointer must not be read.
    e.name = value + off + name_offset;
    e.lowest_vcn = (int64_t)read_le64(value, off + 8);
    e.record = read_le64(value, off + 0x10) & NTFS_MREF_MASK;
    out->push_back(e);
    off += entry_length;
  }
  return !out->empty();
}

bool ntfs_name_to_utf8(const uint8_t *name, unsigned length, std::string *out) {
  out->clear();
  if (length == 0)
    return true;
  // The library converts from an aligned array of 16-bit units.
  std::vector<ntfschar> units(length);
  memcpy(units.data(), name, 2u * length);
  char *converted = nullptr;
  // Starting from a null pointer makes the library allocate the result, which is freed on both
  // paths.
  if (ntfs_ucstombs(units.data(), (int)length, &converted, 0) < 0 || converted == nullptr) {
    free(converted);
    return false;
  }
  out->assign(converted);
  free(converted);
  return true;
}
