// OLE2 compound documents: the older office documents and many application formats.
//
// The header check validates the compound-document header and decides the extension from the
// first directory entries, or from application names found as plain text. The file's true end is read from the sector allocation table: size = (highest
// sector in use + 2) << sector shift, where only the last FAT sector (found through the DIFAT)
// needs to be read. When that sector lies in the header check's window the size is known at once;
// otherwise the data check reads it when its blocks arrive, with its position in the record's
// scratch state. Whenever the table cannot be read or does not add up, the candidate falls back to
// whole blocks: no expected size, it grows until the next header or the maximum size.
#include "carve/formats/file_doc.h"

#include <cstring>

#include "carve/formats/byte_search.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

const format_descriptor_t format_doc = {
    .extension = "doc",
    .description = "Microsoft Office Document (doc/xls/ppt/vsd/...), 3ds Max, MetaStock, Wilcom ES",
    .register_checks = register_doc};

namespace {

const uint8_t ole_header[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

constexpr uint32_t FREESECT = 0xFFFFFFFF;
constexpr uint32_t ENDOFCHAIN = 0xFFFFFFFE;
constexpr uint32_t MAXREGSECT = 0xFFFFFFFA; // sector numbers above this are special values
constexpr unsigned DIFAT_IN_HEADER = 109;
constexpr unsigned DIRECTORY_ENTRY = 128;

// Header fields (offsets from the block start).
constexpr unsigned H_MAJOR_VERSION = 26;
constexpr unsigned H_BYTE_ORDER = 28;
constexpr unsigned H_SECTOR_SHIFT = 30;
constexpr unsigned H_MINI_SHIFT = 32;
constexpr unsigned H_RESERVED1 = 34;
constexpr unsigned H_RESERVED2 = 36;
constexpr unsigned H_DIR_SECTORS = 40;
constexpr unsigned H_FAT_SECTORS = 44;
constexpr unsigned H_FIRST_DIR = 48;
constexpr unsigned H_FIRST_DIFAT = 68;
constexpr unsigned H_DIFAT_SECTORS = 72;
constexpr unsigned H_DIFAT = 76;

// Steps of the size reading (handler_state_t::phase). flags holds the sector shift (bits 0-7) and
// the index of the FAT sector being read (bits 8-31): the number of FAT sectors - 1, less when the
// last ones are wholly free.
enum ole_phase : uint32_t {
  OLE_DIFAT = 1, // cursor: a 4-byte DIFAT value; value[0] DIFAT sectors still to follow, value[1]
                 // the wanted entry's index in the last of them
  OLE_SCAN = 2,  // cursor: the next FAT entry to read; mark the FAT sector's offset, value[0]
                 // 1 + the highest index in use seen so far (0 = none), value[1] entries that are 0
};

enum walk_result { WALK_MORE, WALK_DONE, WALK_BAD };

// The file bytes a check can see: buf[0] is file offset start; bytes up to end are readable.
struct ole_window {
  const uint8_t *buf;
  uint64_t start;
  uint64_t end;
  bool has(uint64_t off, uint64_t n) const { return off >= start && off + n <= end; }
  const uint8_t *at(uint64_t off) const { return buf + (off - start); }
};

uint64_t sector_offset(uint64_t sector, unsigned shift) { return (sector + 1) << shift; }
unsigned state_shift(const handler_state_t *st) { return st->flags & 0xFF; }
uint64_t state_fat_index(const handler_state_t *st) { return st->flags >> 8; }

// Sets the state to look up DIFAT entry fat_index, the number of FAT sector fat_index.
void look_up_fat_sector(handler_state_t *st, uint64_t fat_index) {
  const unsigned shift = state_shift(st);
  const uint64_t per_difat = (1ULL << (shift - 2)) - 1; // entries of a DIFAT sector before its link
  st->flags = (uint32_t)(shift | (fat_index << 8));
  st->phase = OLE_DIFAT;
  st->mark = 0;
  if (fat_index < DIFAT_IN_HEADER) {
    st->cursor = H_DIFAT + 4 * fat_index;
    st->value[0] = 0;
    st->value[1] = 0;
    return;
  }
  const uint64_t j = fat_index - DIFAT_IN_HEADER;
  st->cursor = H_FIRST_DIFAT;
  st->value[0] = j / per_difat + 1;
  st->value[1] = j % per_difat;
}

// One FAT entry of FAT sector fat_index: false when no valid table holds it. A regular value points
// to a sector the table describes, below the end of the FAT sector being read (every sector after
// it is free); no two entries point to the same sector, so at most one of them is 0.
bool plausible_entry(uint32_t v, uint64_t fat_index, uint64_t per_fat, uint64_t *zeros) {
  if (v >= 0xFFFFFFFC)
    return true; // DIFSECT, FATSECT, ENDOFCHAIN, FREESECT
  if (v > MAXREGSECT || v >= (fat_index + 1) * per_fat)
    return false;
  if (v == 0)
    ++*zeros;
  return *zeros <= 1;
}

// Reads the allocation table as far as the window allows. WALK_DONE stores the file's size.
walk_result ole_walk(const ole_window &w, handler_state_t *st, uint64_t *size) {
  const unsigned shift = state_shift(st);
  const uint64_t sector_size = 1ULL << shift;
  const uint64_t per_fat = sector_size / 4;
  const uint64_t per_difat = per_fat - 1;
  for (;;) {
    if (st->phase == OLE_DIFAT) {
      if (!w.has(st->cursor, 4))
        return st->cursor < w.start ? WALK_BAD : WALK_MORE;
      const uint32_t v = read_le32(w.at(st->cursor), 0);
      if (v > MAXREGSECT)
        return WALK_BAD;
      if (st->value[0] > 0) {
        // v is the next DIFAT sector.
        st->value[0]--;
        st->cursor = sector_offset(v, shift) + 4 * (st->value[0] > 0 ? per_difat : st->value[1]);
        continue;
      }
      st->phase = OLE_SCAN;
      st->mark = sector_offset(v, shift);
      st->value[0] = 0;
      st->value[1] = 0;
      st->cursor = st->mark;
      continue;
    }
    // OLE_SCAN: the entries of the FAT sector present in the window.
    const uint64_t fat = st->mark;
    const uint64_t fat_end = fat + sector_size;
    const uint64_t fat_index = state_fat_index(st);
    if (st->cursor < w.start)
      return WALK_BAD;
    while (st->cursor < fat_end && st->cursor + 4 <= w.end) {
      const uint32_t v = read_le32(w.at(st->cursor), 0);
      if (!plausible_entry(v, fat_index, per_fat, &st->value[1]))
        return WALK_BAD;
      if (v != FREESECT)
        st->value[0] = (st->cursor - fat) / 4 + 1;
      st->cursor += 4;
    }
    if (st->cursor < fat_end)
      return WALK_MORE;
    if (st->value[0] == 0) {
      // A wholly free FAT sector: the one before, when the header is still in view.
      if (fat_index == 0)
        return WALK_BAD;
      look_up_fat_sector(st, fat_index - 1);
      continue;
    }
    const uint64_t highest = fat_index * per_fat + st->value[0] - 1;
    const uint64_t total = (highest + 2) << shift;
    if (total < fat_end || total > FORMAT_MAX_SIZE_DEFAULT)
      return WALK_BAD;
    *size = total;
    return WALK_DONE;
  }
}

// Compound-document header validation.
bool valid_header(const uint8_t *b) {
  if (std::memcmp(b, ole_header, sizeof(ole_header)) != 0 || read_le16(b, H_BYTE_ORDER) != 0xFFFE)
    return false;
  const unsigned version = read_le16(b, H_MAJOR_VERSION);
  const unsigned shift = read_le16(b, H_SECTOR_SHIFT);
  const uint32_t dir_sectors = read_le32(b, H_DIR_SECTORS);
  const uint32_t fat_sectors = read_le32(b, H_FAT_SECTORS);
  const uint32_t difat_sectors = read_le32(b, H_DIFAT_SECTORS);
  if (version != 3 && version != 4)
    return false;
  if (read_le16(b, H_RESERVED1) != 0 || read_le32(b, H_RESERVED2) != 0 || read_le16(b, H_MINI_SHIFT) != 6)
    return false;
  if (version == 3 && (shift != 9 || dir_sectors != 0))
    return false;
  if (version == 4 && (shift != 12 || dir_sectors == 0))
    return false;
  if (fat_sectors == 0 || difat_sectors > 50)
    return false;
  return (uint64_t)fat_sectors <= (uint64_t)difat_sectors * ((1ULL << shift) - 1) + DIFAT_IN_HEADER;
}

// A directory entry's UTF-16 name (with its terminating zero) against an ASCII name.
bool entry_named(const uint8_t *entry, const char *name) {
  const size_t n = std::strlen(name);
  for (size_t i = 0; i <= n; i++) {
    const uint8_t c = i < n ? (uint8_t)name[i] : 0;
    if (entry[2 * i] != c || entry[2 * i + 1] != 0)
      return false;
  }
  return true;
}

// Directory entry names that decide the extension, by name size.
const char *named_extension(const uint8_t *entry) {
  struct named {
    unsigned size;
    const char *name;
    const char *extension;
  };
  static const named table[] = {
      {12, "Scene", "max"},
      {12, "Licom", "amb"},
      {18, "Workbook", "xls"},
      {18, "CONTENTS", "wps"},
      {20, "PageMaker", "p65"},
      {22, "JNBVersion", "jnb"},
      {24, "ImagesStore", "albm"},
      {28, "WksSSWorkBook", "xlr"},
      {28, "VisioDocument", "vsd"},
      {28, "swXmlContents", "sldprt"},
      {34, "StarCalcDocument", "sdc"},
      {36, "StarDrawDocument3", "sda"},
      {38, "NativeContent_MAIN", "qpw"},
      {38, "StarWriterDocument", "sdw"},
      {40, "PowerPoint Document", "ppt"},
      {40, "__nameid_version1.0", "msg"},
      {46, "ISolidWorksInformation", "sldprt"},
      {56, "WilcomDesignInformationDDD", "emb"},
  };
  const unsigned name_size = read_le16(entry, 64);
  for (const named &t : table)
    if (t.size == name_size && entry_named(entry, t.name))
      return t.extension;
  return nullptr;
}

// The directory reader: the extension the first directory entries give, null when none.
const char *directory_extension(const uint8_t *buffer, unsigned buffer_size) {
  if (buffer_size < 512)
    return nullptr;
  const unsigned shift = read_le16(buffer, H_SECTOR_SHIFT);
  // The first FAT sector, limited to the bytes present in the buffer.
  const uint64_t fat_offset = sector_offset(read_le32(buffer, H_DIFAT), shift);
  uint64_t fat_entries = 0;
  if (fat_offset < buffer_size) {
    fat_entries = 1ULL << (shift - 2);
    if (fat_offset + 4 * fat_entries > buffer_size)
      fat_entries = (buffer_size - fat_offset) / 4;
  }
  uint64_t steps = 0;
  for (uint64_t sector = read_le32(buffer, H_FIRST_DIR);
       sector != ENDOFCHAIN && sector < fat_entries && steps < fat_entries;
       sector = read_le32(buffer, fat_offset + 4 * sector), steps++) {
    const uint64_t dir = sector_offset(sector, shift);
    if (dir > buffer_size - 512)
      return nullptr;
    const char *found = nullptr;
    unsigned thumbnail_names = 0;
    for (unsigned sid = 0; sid < 4; sid++) {
      const uint8_t *entry = buffer + dir + DIRECTORY_ENTRY * sid;
      if (entry[66] == 0)
        break;
      if (sid == 1 && entry_named(entry, "1"))
        thumbnail_names++;
      else if (sid == 2 && (entry_named(entry, "2") || std::memcmp(entry, "C\0a\0t\0a\0l\0o\0g\0", 14) == 0))
        thumbnail_names++;
      const char *ext = named_extension(entry);
      if (ext != nullptr) {
        if (std::strcmp(ext, "xls") != 0)
          return ext;
        found = ext;
      }
      if (sid == 1 && std::memcmp(entry, "D\0g\0n\0", 6) == 0)
        return "dgn";
    }
    if (found != nullptr)
      return found;
    if (thumbnail_names == 2)
      return "db";
  }
  return nullptr;
}

// Application names searched as plain text when the directory decided nothing.
const char *text_extension(const uint8_t *buffer, unsigned buffer_size) {
  struct text {
    const char *text;
    const char *extension;
  };
  static const text table[] = {
      {"WordDocument", "doc"},
      {"StarDraw", "sda"},
      {"StarCalc", "sdc"},
      {"StarImpress", "sdd"},
      {"Worksheet", "xls"},
      {"Book", "xls"},
      {"Workbook", "xls"},
      {"Calc", "xls"},
      {"Power", "ppt"},
      {"AccessObjSiteData", "mdb"},
      {"Visio", "vsd"},
      {"SfxDocument", "sdw"},
      {"CPicPage", "fla"},
      {"Microsoft Publisher", "pub"},
      {"Microsoft Works Database", "wdb"},
      {"MSWorksDBDoc", "wdb"},
      {"MetaStock", "mws"},
  };
  for (const text &t : table)
    if (contains(buffer, buffer_size, t.text))
      return t.extension;
  return format_doc.extension;
}

// Starts reading the size from the allocation table over the header check's window: the size at
// once when the last FAT sector lies in it, else the data check.
void start_size_reading(const uint8_t *buffer, unsigned buffer_size, carve_record_t *r) {
  r->state = handler_state_t{};
  const unsigned shift = read_le16(buffer, H_SECTOR_SHIFT);
  r->state.flags = shift;
  const uint32_t fat_sectors = read_le32(buffer, H_FAT_SECTORS);
  const uint64_t per_difat = (1ULL << (shift - 2)) - 1;
  // The DIFAT sectors the header announces must hold the wanted entry.
  if (fat_sectors > DIFAT_IN_HEADER &&
      (fat_sectors - 1 - DIFAT_IN_HEADER) / per_difat + 1 > read_le32(buffer, H_DIFAT_SECTORS)) {
    r->state = handler_state_t{};
    return;
  }
  look_up_fat_sector(&r->state, fat_sectors - 1);
  const ole_window w{buffer, 0, buffer_size};
  uint64_t size = 0;
  switch (ole_walk(w, &r->state, &size)) {
  case WALK_DONE:
    r->expected_size = size;
    r->data_check = data_check_size;
    break;
  case WALK_MORE:
    r->data_check = data_check_doc;
    break;
  case WALK_BAD:
    r->state = handler_state_t{};
    break;
  }
}

} // namespace

void register_doc(format_stats_t *stats) {
  add_header_check(0, ole_header, sizeof(ole_header), header_check_doc, stats);
}

int header_check_doc(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 512 || !valid_header(buffer))
    return 0;
  reset_carve_record(new_record);
  const char *ext = directory_extension(buffer, buffer_size);
  if (ext != nullptr && std::strcmp(ext, "sda") == 0 && contains(buffer, buffer_size, "StarImpress"))
    ext = "sdd";
  else if (ext != nullptr && std::strcmp(ext, "wps") == 0 && contains(buffer, buffer_size, "Microsoft Publisher"))
    ext = "pub";
  if (ext == nullptr)
    ext = text_extension(buffer, buffer_size);
  new_record->extension = ext;
  start_size_reading(buffer, buffer_size, new_record);
  return 1;
}

int data_check_doc(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  // The window's bytes of the file: the newest block, and the previous one once it is the file's.
  ole_window w{buffer, 0, record->size + half};
  if (record->size >= half)
    w.start = record->size - half;
  else
    w.buf = buffer + (half - record->size);
  uint64_t size = 0;
  switch (ole_walk(w, &record->state, &size)) {
  case WALK_DONE:
    record->expected_size = size;
    record->data_check = data_check_size;
    return data_check_size(buffer, buffer_size, record);
  case WALK_BAD:
    // The table cannot be read from here on: whole blocks until the next header.
    record->state = handler_state_t{};
    record->data_check = nullptr;
    return DATA_CONTINUE;
  case WALK_MORE:
    break;
  }
  return DATA_CONTINUE;
}
