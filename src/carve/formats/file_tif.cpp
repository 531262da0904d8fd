// TIFF images and the camera raw formats that are TIFF files with their own maker's tags.
//
// The header is "II" 2A 00 (little-endian) or "MM" 00 2A (big-endian) and the offset of the first
// image file directory (IFD). An IFD is a 16-bit entry count, 12-byte entries (tag, field type,
// value count, value or offset of the values when they need more than 4 bytes) and the offset of
// the next IFD (0 after the last). The image data are strips or tiles, each located by an offset
// tag and a byte-count tag; writers put the directories before or after the image data, so the
// file's length is the furthest end of all of them.
#include "carve/formats/file_tif.h"

#include <cstring>
#include <new>
#include <vector>

#include "carve/candidate_decoder.h"
#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

// Bytes per value of field types 1..13; 0 for unknown types.
unsigned type_size(unsigned type) {
  static const unsigned sizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < 14 ? sizes[type] : 0;
}

uint16_t get16(const uint8_t *p, bool be) { return be ? read_be16(p, 0) : read_le16(p, 0); }
uint32_t get32(const uint8_t *p, bool be) { return be ? read_be32(p, 0) : read_le32(p, 0); }

constexpr unsigned max_ifd_entries = 1000;
constexpr uint32_t max_array_values = 1u << 20;
constexpr unsigned max_ifds = 256;

enum item_kind : uint8_t {
  ITEM_IFD_COUNT, // the entry count of an IFD
  ITEM_ENTRY,     // the entries of an IFD
  ITEM_NEXT,      // the next-IFD offset after the entries
  ITEM_OFFSETS,   // an array of strip or tile offsets
  ITEM_COUNTS,    // an array of strip or tile byte counts
  ITEM_IFD_LIST,  // an array of sub-IFD offsets
};

struct walk_item {
  uint64_t offset; // file offset of the next value to read
  uint32_t size;   // bytes per value
  uint32_t left;   // values still to read
  uint32_t group;  // the IFD the values belong to
  uint32_t index;  // index of the next value in its array
  item_kind kind;
};

// The offsets and byte counts of one IFD's strips or tiles, paired by index.
struct extent_group {
  std::vector<uint64_t> offsets;
  std::vector<uint64_t> counts;
  uint64_t jpeg_offset = 0;
  uint64_t jpeg_length = 0;
};

struct tiff_walk {
  std::vector<walk_item> pending;
  std::vector<extent_group> groups;
  uint64_t furthest = 0;
  unsigned ifds = 0;
};

void *walk_create() { return new (std::nothrow) tiff_walk; }
void walk_destroy(void *state) { delete static_cast<tiff_walk *>(state); }
const candidate_decoder_ops walk_ops = {walk_create, walk_destroy};

void reach(tiff_walk *w, uint64_t end) {
  if (end > w->furthest)
    w->furthest = end;
}

bool push(tiff_walk *w, walk_item item) {
  if (item.left == 0)
    return true;
  if (item.left > max_array_values || w->pending.size() > 4096)
    return false;
  w->pending.push_back(item);
  return true;
}

bool push_ifd(tiff_walk *w, uint64_t offset) {
  if (offset == 0)
    return true;
  if (++w->ifds > max_ifds)
    return false;
  return push(w, {offset, 2, 1, 0, 0, ITEM_IFD_COUNT});
}

// Value i of an entry whose values fit in its 4-byte value field.
uint64_t inline_value(const uint8_t *field, unsigned type, unsigned i, bool be) {
  return type == 3 ? get16(field + 2 * i, be) : get32(field, be);
}

bool read_entry(tiff_walk *w, const uint8_t *e, uint32_t group, bool be) {
  const unsigned tag = get16(e, be);
  const unsigned type = get16(e + 2, be);
  const uint64_t count = get32(e + 4, be);
  const unsigned size = type_size(type);
  if (size == 0)
    return false;
  const uint64_t bytes = count * size;
  const uint64_t where = get32(e + 8, be);
  if (bytes > 4)
    reach(w, where + bytes);
  const bool integer = type == 3 || type == 4 || type == 13;
  extent_group &g = w->groups[group];
  switch (tag) {
  case 273: // StripOffsets
  case 324: // TileOffsets
  case 279: // StripByteCounts
  case 325: // TileByteCounts
  {
    if (!integer || count == 0)
      return true;
    const bool offsets = tag == 273 || tag == 324;
    std::vector<uint64_t> &v = offsets ? g.offsets : g.counts;
    if (count > max_array_values)
      return false;
    if (bytes <= 4) {
      for (unsigned i = 0; i < count; i++)
        v.push_back(inline_value(e + 8, type, i, be));
      return true;
    }
    v.resize(count);
    return push(w, {where, size, (uint32_t)count, group, 0, offsets ? ITEM_OFFSETS : ITEM_COUNTS});
  }
  case 513: // JPEGInterchangeFormat
    if (integer && count == 1)
      g.jpeg_offset = inline_value(e + 8, type, 0, be);
    return true;
  case 514: // JPEGInterchangeFormatLength
    if (integer && count == 1)
      g.jpeg_length = inline_value(e + 8, type, 0, be);
    return true;
  case 330:   // SubIFDs
  case 34665: // Exif IFD
  case 34853: // GPS IFD
  case 40965: // Interoperability IFD
    if (type != 4 && type != 13)
      return true;
    if (count == 1)
      return push_ifd(w, where);
    if (count > max_ifds)
      return false;
    return push(w, {where, 4, (uint32_t)count, group, 0, ITEM_IFD_LIST});
  default:
    return true;
  }
}

// Reads one value of item it from p. False when the directory is malformed.
bool read_value(tiff_walk *w, walk_item &it, const uint8_t *p, bool be) {
  switch (it.kind) {
  case ITEM_IFD_COUNT: {
    const unsigned n = get16(p, be);
    if (n == 0 || n > max_ifd_entries)
      return false;
    const uint32_t group = (uint32_t)w->groups.size();
    w->groups.emplace_back();
    reach(w, it.offset + 2 + 12 * (uint64_t)n + 4);
    return push(w, {it.offset + 2, 12, n, group, 0, ITEM_ENTRY}) &&
           push(w, {it.offset + 2 + 12 * (uint64_t)n, 4, 1, group, 0, ITEM_NEXT});
  }
  case ITEM_ENTRY:
    return read_entry(w, p, it.group, be);
  case ITEM_NEXT:
    return push_ifd(w, get32(p, be));
  case ITEM_OFFSETS:
  case ITEM_COUNTS: {
    std::vector<uint64_t> &v = it.kind == ITEM_OFFSETS ? w->groups[it.group].offsets : w->groups[it.group].counts;
    if (it.index < v.size())
      v[it.index] = it.size == 2 ? get16(p, be) : get32(p, be);
    return true;
  }
  case ITEM_IFD_LIST:
    return push_ifd(w, get32(p, be));
  }
  return false;
}

uint64_t walk_end(const tiff_walk *w) {
  uint64_t end = w->furthest;
  for (const extent_group &g : w->groups) {
    const size_t n = std::min(g.offsets.size(), g.counts.size());
    for (size_t i = 0; i < n; i++)
      if (g.offsets[i] + g.counts[i] > end)
        end = g.offsets[i] + g.counts[i];
    if (g.jpeg_offset != 0 && g.jpeg_offset + g.jpeg_length > end)
      end = g.jpeg_offset + g.jpeg_length;
  }
  return end;
}

enum walk_flags : uint32_t {
  WALK_RUNNING = 0,
  WALK_FAILED = 1, // the candidate goes on without an exact length
  WALK_DONE = 2,   // expected_size holds the end; wait for it
};

int give_up(carve_record_t *record) {
  candidate_decoder_release(record->state.value[0]);
  record->state.flags = WALK_FAILED;
  record->expected_size = 0;
  return DATA_CONTINUE;
}

} // namespace

bool tiff_ifd_plausible(const uint8_t *buffer, uint64_t size, uint64_t offset, bool big_endian) {
  if (offset + 2 > size)
    return true;
  const unsigned n = get16(buffer + offset, big_endian);
  if (n == 0 || n > max_ifd_entries)
    return false;
  for (unsigned i = 0; i < n && i < 8; i++) {
    const uint64_t e = offset + 2 + 12 * (uint64_t)i;
    if (e + 12 > size)
      break;
    if (type_size(get16(buffer + e + 2, big_endian)) == 0)
      return false;
  }
  return true;
}

int data_check_tiff_walk(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  handler_state_t &s = record->state;
  const uint64_t half = buffer_size / 2;
  const uint64_t window_end = record->size + half;
  if (s.flags == WALK_FAILED)
    return DATA_CONTINUE;
  if (s.flags == WALK_DONE)
    return window_end >= record->expected_size ? DATA_STOP : DATA_CONTINUE;
  auto *w = static_cast<tiff_walk *>(candidate_decoder(&s.value[0], &walk_ops));
  if (w == nullptr)
    return give_up(record);
  const bool be = s.phase == 1;
  if (record->size == 0 && w->ifds == 0 && !push_ifd(w, s.cursor))
    return give_up(record);
  // Read the values in file order as the blocks bring them.
  while (!w->pending.empty()) {
    size_t next = 0;
    for (size_t i = 1; i < w->pending.size(); i++)
      if (w->pending[i].offset < w->pending[next].offset)
        next = i;
    walk_item it = w->pending[next];
    if (it.offset + it.size > window_end)
      return DATA_CONTINUE;
    if (it.offset + half < record->size)
      return give_up(record); // points back into data already passed
    const uint8_t *p = buffer + (half + it.offset - record->size);
    walk_item &slot = w->pending[next];
    slot.offset += slot.size;
    slot.index++;
    if (--slot.left == 0) {
      w->pending[next] = w->pending.back();
      w->pending.pop_back();
    }
    if (!read_value(w, it, p, be))
      return give_up(record);
  }
  record->expected_size = walk_end(w);
  candidate_decoder_release(s.value[0]);
  s.flags = WALK_DONE;
  return window_end >= record->expected_size ? DATA_STOP : DATA_CONTINUE;
}

namespace {

// The Make tag (271) of the IFD at offset, or null; *length gets its value count.
const uint8_t *find_make(const uint8_t *buffer, unsigned buffer_size, uint64_t offset, bool be, unsigned *length) {
  if (offset + 2 > buffer_size)
    return nullptr;
  const unsigned n = get16(buffer + offset, be);
  for (unsigned i = 0; i < n; i++) {
    const uint64_t e = offset + 2 + 12 * (uint64_t)i;
    if (e + 12 > buffer_size)
      return nullptr;
    if (get16(buffer + e, be) != 271 || get16(buffer + e + 2, be) != 2)
      continue;
    const uint32_t count = get32(buffer + e + 4, be);
    if (count <= 4) {
      *length = count;
      return buffer + e + 8;
    }
    const uint64_t where = get32(buffer + e + 8, be);
    if (where + count > buffer_size)
      return nullptr;
    *length = count;
    return buffer + where;
  }
  return nullptr;
}

bool has_tag(const uint8_t *buffer, unsigned buffer_size, uint64_t offset, bool be, unsigned tag) {
  if (offset + 2 > buffer_size)
    return false;
  const unsigned n = get16(buffer + offset, be);
  for (unsigned i = 0; i < n; i++) {
    const uint64_t e = offset + 2 + 12 * (uint64_t)i;
    if (e + 12 > buffer_size)
      return false;
    if (get16(buffer + e, be) == tag)
      return true;
  }
  return false;
}

// The Make string without its terminating zeros.
bool make_is(const uint8_t *make, unsigned length, const char *text, bool prefix) {
  while (length > 0 && make[length - 1] == 0)
    length--;
  const size_t n = std::strlen(text);
  if (prefix)
    return length >= n && std::memcmp(make, text, n) == 0;
  return length == n && std::memcmp(make, text, n) == 0;
}

const char *extension_of(const uint8_t *buffer, unsigned buffer_size, uint64_t ifd, bool be) {
  unsigned length = 0;
  const uint8_t *make = find_make(buffer, buffer_size, ifd, be, &length);
  if (be) {
    if (make != nullptr && (make_is(make, length, "PENTAX Corporation ", false) ||
                            make_is(make, length, "PENTAX             ", false)))
      return "pef";
    if (make != nullptr && make_is(make, length, "NIKON CORPORATION", true))
      return "nef";
    if (make != nullptr && make_is(make, length, "Kodak", true))
      return "dcr";
    return "tif";
  }
  if (buffer[8] == 'C' && buffer[9] == 'R' && buffer[10] == 0x02)
    return "cr2";
  if (has_tag(buffer, buffer_size, ifd, be, 50706)) // DNGVersion
    return "dng";
  if (make != nullptr && make_is(make, length, "SONY", false))
    return "sr2";
  if (make != nullptr && make_is(make, length, "SONY ", true))
    return "arw";
  return "tif";
}

int header_check_tif(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  const bool be = buffer[0] == 'M';
  const uint64_t ifd = get32(buffer + 4, be);
  // An IFD begins on a word boundary after the header, and within the largest file carved.
  if (ifd < 8 || (ifd & 1) != 0 || ifd >= format_tif.max_size || !tiff_ifd_plausible(buffer, buffer_size, ifd, be))
    return 0;
  const char *extension = extension_of(buffer, buffer_size, ifd, be);
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = extension;
  new_record->mtime = exif_date(buffer, buffer_size);
  // The walk reads values of up to 12 bytes, which always fit in one block.
  if (blocksize >= 12) {
    new_record->state.cursor = ifd;
    new_record->state.phase = be ? 1 : 0;
    new_record->data_check = data_check_tiff_walk;
  }
  return 1;
}

void register_tif(format_stats_t *stats) {
  static const uint8_t big_endian[4] = {'M', 'M', 0x00, 0x2A};
  static const uint8_t little_endian[4] = {'I', 'I', 0x2A, 0x00};
  add_header_check(0, big_endian, sizeof(big_endian), header_check_tif, stats);
  add_header_check(0, little_endian, sizeof(little_endian), header_check_tif, stats);
}

} // namespace

const format_descriptor_t format_tif = {
    .extension = "tif",
    .description = "Tag Image File Format and some raw file formats (pef/nef/dcr/sr2/cr2)",
    .max_size = 104857600ULL,
    .register_checks = register_tif};
