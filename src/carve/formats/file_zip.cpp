// ZIP archives and the documents stored in them (OpenDocument, Office Open XML, ...).
//
// The header check decides the extension from the first entry. The archive's exact length is taken from its layout: a walk over the local
// headers and their data (finding the data descriptor of an entry streamed without sizes), the
// central directory, the zip64 end record and locator, and the end record, whose comment ends the
// file. The walk's cursor and step live in the record's scratch state, so the data check, which sees
// only the previous and the newest block, takes it up where the header check's window ended. When
// the walk meets bytes that are not the expected structure, the candidate falls back to whole
// blocks: no expected size, it grows until the next header or the maximum size.
#include "carve/formats/file_zip.h"

#include <cstring>

#include "carve/formats/byte_search.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

const format_descriptor_t format_zip = {.extension = "zip",
                                        .description = "zip archive including OpenOffice and MSOffice 2007",
                                        .register_checks = register_zip};

namespace {

const uint8_t zip_header[4] = {'P', 'K', 0x03, 0x04};
const uint8_t zip_split_header[8] = {'P', 'K', '0', '0', 'P', 'K', 0x03, 0x04};

// Record signatures, read little-endian.
constexpr uint32_t SIG_LOCAL = 0x04034B50;         // PK 03 04 local file header
constexpr uint32_t SIG_CENTRAL = 0x02014B50;       // PK 01 02 central directory entry
constexpr uint32_t SIG_DESCRIPTOR = 0x08074B50;    // PK 07 08 data descriptor
constexpr uint32_t SIG_SIGNATURE = 0x05054B50;     // PK 05 05 central directory digital signature
constexpr uint32_t SIG_ZIP64_END = 0x06064B50;     // PK 06 06 zip64 end of central directory record
constexpr uint32_t SIG_ZIP64_LOCATOR = 0x07064B50; // PK 06 07 zip64 end of central directory locator
constexpr uint32_t SIG_END = 0x06054B50;           // PK 05 06 end of central directory record

// Fixed parts of the records.
constexpr unsigned LOCAL_FIXED = 30;
constexpr unsigned CENTRAL_FIXED = 46;
constexpr unsigned ZIP64_END_FIXED = 12; // signature and the record's own size; the size counts the rest
constexpr unsigned ZIP64_LOCATOR_SIZE = 20;
constexpr unsigned END_FIXED = 22;
// The longest data descriptor (signature, CRC, two 8-byte sizes) and the signature after it.
constexpr unsigned DESCRIPTOR_LOOK = 24 + 4;

// Steps of the walk (handler_state_t::phase).
enum zip_phase : uint32_t {
  ZIP_ENTRIES = 0,    // cursor: a local header, or the start of the central directory
  ZIP_DESCRIPTOR = 1, // cursor: the data descriptor after data of known size (value[0])
  ZIP_SEARCH = 2,     // the entry's sizes are only in its descriptor: data start value[0], next scan position mark
  ZIP_CENTRAL = 3,    // cursor: a central directory entry, or what follows the directory
  ZIP_TAIL = 4,       // cursor: after the zip64 end record; its locator or the end record
};
// value[1] counts the central directory entries walked.

enum walk_result { WALK_MORE, WALK_DONE, WALK_BAD, WALK_NEXT }; // NEXT: one record passed, go on

// The file bytes a check can see: buf[0] is file offset start; bytes up to end are readable.
struct zip_window {
  const uint8_t *buf;
  uint64_t start;
  uint64_t end;
  bool has(uint64_t off, uint64_t n) const { return off >= start && off + n <= end; }
  const uint8_t *at(uint64_t off) const { return buf + (off - start); }
};

// More bytes are needed at off: wait when they lie ahead, fail when they were already passed.
walk_result wait_for(const zip_window &w, uint64_t off) { return off < w.start ? WALK_BAD : WALK_MORE; }

bool is_next_entry(uint32_t sig) { return sig == SIG_LOCAL || sig == SIG_CENTRAL; }

// A data descriptor (with or without its signature, with 4- or 8-byte sizes) that ends just before
// offset p, for data that started at data_start. Its compressed size must equal the data's length.
bool descriptor_ends_at(const zip_window &w, uint64_t data_start, uint64_t p) {
  struct form {
    unsigned length;
    bool signature;
    bool wide;
  };
  static const form forms[4] = {{16, true, false}, {24, true, true}, {12, false, false}, {20, false, true}};
  for (const form &f : forms) {
    if (p < data_start + f.length || !w.has(p - f.length, f.length))
      continue;
    const uint8_t *d = w.at(p - f.length);
    if (f.signature && read_le32(d, 0) != SIG_DESCRIPTOR)
      continue;
    const unsigned size_at = f.signature ? 8 : 4;
    const uint64_t length = p - f.length - data_start;
    const uint64_t csize = f.wide ? read_le64(d, size_at) : read_le32(d, size_at);
    if (csize == length)
      return true;
  }
  return false;
}

// The length of the data descriptor at cursor after data of compressed size csize: 0 when none of
// its forms fits (a next local header or the central directory must follow it).
unsigned descriptor_length(const zip_window &w, uint64_t cursor, uint64_t csize) {
  const uint8_t *d = w.at(cursor);
  if (read_le32(d, 0) == SIG_DESCRIPTOR) {
    if (read_le32(d, 8) == (uint32_t)csize && is_next_entry(read_le32(d, 16)))
      return 16;
    if (read_le64(d, 8) == csize && is_next_entry(read_le32(d, 24)))
      return 24;
  }
  if (read_le32(d, 4) == (uint32_t)csize && is_next_entry(read_le32(d, 12)))
    return 12;
  if (read_le64(d, 4) == csize && is_next_entry(read_le32(d, 20)))
    return 20;
  return 0;
}

// A local header at cursor (its fixed part in the window): moves the walk past its data, or into
// the descriptor search (WALK_NEXT); WALK_MORE while a Zip64 extra field is not in the window yet.
walk_result walk_local(const zip_window &w, handler_state_t *st) {
  const uint8_t *h = w.at(st->cursor);
  const unsigned flags = read_le16(h, 6);
  uint64_t csize = read_le32(h, 18);
  const uint32_t usize32 = read_le32(h, 22);
  const unsigned name_length = read_le16(h, 26);
  const unsigned extra_length = read_le16(h, 28);
  const uint64_t data = st->cursor + LOCAL_FIXED + name_length + extra_length;
  const bool streamed = (flags & 0x0008) != 0;
  if (csize == 0xFFFFFFFF || usize32 == 0xFFFFFFFF) {
    // Zip64: the sizes are in the extra field 0x0001 (original size first when present).
    if (!w.has(st->cursor, data - st->cursor))
      return wait_for(w, st->cursor);
    const uint8_t *extra = h + LOCAL_FIXED + name_length;
    bool found = false;
    for (unsigned i = 0; i + 4 <= extra_length;) {
      const unsigned id = read_le16(extra, i);
      const unsigned len = read_le16(extra, i + 2);
      if (i + 4 + len > extra_length)
        break;
      if (id == 0x0001) {
        unsigned k = 0;
        if (usize32 == 0xFFFFFFFF)
          k += 8;
        if (csize == 0xFFFFFFFF) {
          if (k + 8 > len)
            break;
          csize = read_le64(extra, i + 4 + k);
        }
        found = true;
        break;
      }
      i += 4 + len;
    }
    if (!found) {
      if (!streamed)
        return WALK_BAD;
      csize = 0;
    }
  }
  if (csize > FORMAT_MAX_SIZE_DEFAULT)
    return WALK_BAD;
  if (streamed && csize == 0) {
    st->phase = ZIP_SEARCH;
    st->value[0] = data;
    st->mark = data;
    st->cursor = data;
    return WALK_NEXT;
  }
  st->cursor = data + csize;
  if (streamed) {
    st->phase = ZIP_DESCRIPTOR;
    st->value[0] = csize;
  }
  return WALK_NEXT;
}

// Scans for the signature that follows the data descriptor of a streamed entry.
walk_result walk_search(const zip_window &w, handler_state_t *st) {
  uint64_t p = st->mark;
  if (p < w.start)
    return WALK_BAD;
  while (p + 4 <= w.end) {
    const uint8_t *from = w.at(p);
    const auto *hit = static_cast<const uint8_t *>(std::memchr(from, 'P', (size_t)(w.end - 3 - p)));
    if (hit == nullptr) {
      p = w.end - 3;
      break;
    }
    p += (uint64_t)(hit - from);
    if (hit[1] == 'K' && is_next_entry(read_le32(hit, 0)) && descriptor_ends_at(w, st->value[0], p)) {
      st->cursor = p;
      st->phase = ZIP_ENTRIES;
      return WALK_MORE;
    }
    p++;
  }
  st->mark = p;
  return WALK_MORE;
}

// Walks the archive as far as the window allows. WALK_DONE stores the archive's length in *length.
walk_result zip_walk(const zip_window &w, handler_state_t *st, uint64_t *length) {
  for (;;) {
    if (st->phase == ZIP_SEARCH) {
      if (walk_search(w, st) == WALK_BAD)
        return WALK_BAD;
      if (st->phase == ZIP_SEARCH)
        return WALK_MORE;
      continue;
    }
    if (st->phase == ZIP_DESCRIPTOR) {
      if (!w.has(st->cursor, DESCRIPTOR_LOOK))
        return wait_for(w, st->cursor);
      const unsigned n = descriptor_length(w, st->cursor, st->value[0]);
      if (n == 0)
        return WALK_BAD;
      st->cursor += n;
      st->phase = ZIP_ENTRIES;
      continue;
    }
    if (!w.has(st->cursor, 4))
      return wait_for(w, st->cursor);
    const uint32_t sig = read_le32(w.at(st->cursor), 0);
    switch (sig) {
    case SIG_LOCAL: {
      if (st->phase != ZIP_ENTRIES)
        return WALK_BAD;
      if (!w.has(st->cursor, LOCAL_FIXED))
        return wait_for(w, st->cursor);
      const walk_result r = walk_local(w, st);
      if (r != WALK_NEXT)
        return r;
      break;
    }
    case SIG_CENTRAL: {
      if (st->phase != ZIP_ENTRIES && st->phase != ZIP_CENTRAL)
        return WALK_BAD;
      if (!w.has(st->cursor, CENTRAL_FIXED))
        return wait_for(w, st->cursor);
      const uint8_t *h = w.at(st->cursor);
      st->cursor += CENTRAL_FIXED + (uint64_t)read_le16(h, 28) + read_le16(h, 30) + read_le16(h, 32);
      st->phase = ZIP_CENTRAL;
      st->value[1]++;
      break;
    }
    case SIG_SIGNATURE: {
      if (st->phase != ZIP_CENTRAL)
        return WALK_BAD;
      if (!w.has(st->cursor, 6))
        return wait_for(w, st->cursor);
      st->cursor += 6 + (uint64_t)read_le16(w.at(st->cursor), 4);
      break;
    }
    case SIG_ZIP64_END: {
      if (st->phase != ZIP_CENTRAL)
        return WALK_BAD;
      if (!w.has(st->cursor, ZIP64_END_FIXED))
        return wait_for(w, st->cursor);
      const uint64_t rest = read_le64(w.at(st->cursor), 4);
      if (rest < 44 || rest > 0xFFFFFFFFULL)
        return WALK_BAD;
      st->cursor += ZIP64_END_FIXED + rest;
      st->phase = ZIP_TAIL;
      break;
    }
    case SIG_ZIP64_LOCATOR: {
      if (st->phase != ZIP_CENTRAL && st->phase != ZIP_TAIL)
        return WALK_BAD;
      st->cursor += ZIP64_LOCATOR_SIZE;
      st->phase = ZIP_TAIL;
      break;
    }
    case SIG_END: {
      if (st->phase != ZIP_CENTRAL && st->phase != ZIP_TAIL)
        return WALK_BAD;
      if (!w.has(st->cursor, END_FIXED))
        return wait_for(w, st->cursor);
      const uint8_t *h = w.at(st->cursor);
      const unsigned entries = read_le16(h, 10);
      if (entries != 0xFFFF && entries != (st->value[1] & 0xFFFF))
        return WALK_BAD;
      *length = st->cursor + END_FIXED + read_le16(h, 20);
      return WALK_DONE;
    }
    default:
      return WALK_BAD;
    }
  }
}

bool equal_name(const uint8_t *buffer, unsigned name_length, const char *name) {
  const size_t n = std::strlen(name);
  return name_length == n && std::memcmp(buffer + 30, name, n) == 0;
}

// The extension of an archive whose first entry is "mimetype": its data (at offset 38) against the
// known media types, with the compressed-size field as the data's length.
const char *mimetype_extension(const uint8_t *buffer, uint32_t length) {
  struct media {
    const char *type;
    const char *extension;
  };
  static const media types[] = {
      {"image/openraster", "ora"},
      {"application/vnd.sun.xml.calc", "sxc"},
      {"application/vnd.sun.xml.draw", "sxd"},
      {"application/vnd.sun.xml.writer", "sxw"},
      {"application/vnd.sun.xml.impress", "sxi"},
      {"application/vnd.oasis.opendocument.text", "odt"},
      {"application/vnd.oasis.opendocument.graphics", "odg"},
      {"application/vnd.oasis.opendocument.spreadsheet", "ods"},
      {"application/vnd.oasis.opendocument.presentation", "odp"},
  };
  const uint8_t *data = buffer + 38;
  for (const media &m : types) {
    const size_t n = std::strlen(m.type);
    if (length == n && std::memcmp(data, m.type, n) == 0)
      return m.extension;
  }
  if (std::memcmp(data, "application/x-krita", 19) == 0)
    return "kra";
  return "sxw";
}

const char *entry_extension(const uint8_t *buffer, unsigned buffer_size) {
  const unsigned name_length = read_le16(buffer, 26);
  if (equal_name(buffer, name_length, "mimetype"))
    return mimetype_extension(buffer, read_le32(buffer, 18));
  if (equal_name(buffer, name_length, "Song.xml"))
    return "xrns";
  if (equal_name(buffer, name_length, "[Content_Types].xml")) {
    if (contains(buffer, buffer_size, "word/"))
      return "docx";
    if (contains(buffer, buffer_size < 2002 ? buffer_size : 2002, "xl/"))
      return "xlsx";
    if (contains(buffer, buffer_size, "ppt/"))
      return "pptx";
    return "docx";
  }
  if (equal_name(buffer, name_length, "Home"))
    return "sh3d";
  return format_zip.extension;
}

// Set in the scratch flags of a ZIP candidate whose walk met bytes that are not the archive's
// structure (a damaged archive, or the end of a fragment).
constexpr uint32_t ZIP_WALK_BROKEN = 1;

// Later local headers of the archive being carved do not start candidates, unless that archive's
// walk has broken: then a local header at a block start more likely begins the next archive (a
// fragmented or damaged archive is followed by whole ones), and refusing it would swallow them.
bool refused_by_current(const uint8_t *buffer, unsigned safe_header_only, const carve_record_t *current) {
  if (current == nullptr || current->stats == nullptr)
    return false;
  const format_descriptor_t *cf = current->stats->format;
  if (cf == &format_doc && current->extension != nullptr &&
      (std::strcmp(current->extension, "doc") == 0 || std::strcmp(current->extension, "psmodel") == 0) &&
      std::memcmp(buffer + 30, "macrolog_1.mac", 14) == 0)
    return true;
  return cf == &format_zip && safe_header_only == 0 && (current->state.flags & ZIP_WALK_BROKEN) == 0;
}

// Starts the length walk at the archive's first local header (offset first) over the header
// check's window: the length at once when the whole archive lies in it, else the data check.
void start_length_walk(const uint8_t *buffer, unsigned buffer_size, uint64_t first, carve_record_t *r) {
  r->state = handler_state_t{};
  r->state.cursor = first;
  r->state.phase = ZIP_ENTRIES;
  const zip_window w{buffer, 0, buffer_size};
  uint64_t length = 0;
  switch (zip_walk(w, &r->state, &length)) {
  case WALK_DONE:
    r->expected_size = length;
    r->data_check = data_check_size;
    break;
  case WALK_MORE:
  case WALK_NEXT:
    r->data_check = data_check_zip;
    break;
  case WALK_BAD:
    r->state = handler_state_t{};
    r->state.flags = ZIP_WALK_BROKEN;
    break;
  }
}

} // namespace

void register_zip(format_stats_t *stats) {
  add_header_check(0, zip_header, sizeof(zip_header), header_check_zip, stats);
  add_header_check(0, zip_split_header, sizeof(zip_split_header), header_check_zip, stats);
}

int header_check_zip(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  if (std::memcmp(buffer, zip_header, sizeof(zip_header)) != 0) {
    if (std::memcmp(buffer, zip_split_header, sizeof(zip_split_header)) != 0)
      return 0;
    reset_carve_record(new_record);
    new_record->extension = format_zip.extension;
    start_length_walk(buffer, buffer_size, 4, new_record);
    return 1;
  }
  if (refused_by_current(buffer, safe_header_only, current))
    return 0;
  reset_carve_record(new_record);
  new_record->extension = entry_extension(buffer, buffer_size);
  start_length_walk(buffer, buffer_size, 0, new_record);
  return 1;
}

int data_check_zip(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  // The window's bytes of the file: the newest block, and the previous one once it is the file's.
  zip_window w{buffer, 0, record->size + half};
  if (record->size >= half)
    w.start = record->size - half;
  else
    w.buf = buffer + (half - record->size);
  uint64_t length = 0;
  switch (zip_walk(w, &record->state, &length)) {
  case WALK_DONE:
    record->expected_size = length;
    record->data_check = data_check_size;
    return data_check_size(buffer, buffer_size, record);
  case WALK_BAD:
    // Not the expected structure: whole blocks until the next header from here on.
    record->state = handler_state_t{};
    record->state.flags = ZIP_WALK_BROKEN;
    record->data_check = nullptr;
    return DATA_CONTINUE;
  case WALK_MORE:
  case WALK_NEXT:
    break;
  }
  return DATA_CONTINUE;
}
