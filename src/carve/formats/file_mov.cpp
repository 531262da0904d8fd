// QuickTime movies and the ISO media family (MP4, 3GP, 3G2, JPEG 2000).
//
// Such a file is a sequence of top-level atoms (boxes): a big-endian 32-bit size that counts the
// 8-byte header, then a four-character type. Size 1 means that a 64-bit size follows the type and
// the header is 16 bytes long. The header check recognises a movie by the first atoms of a block;
// the data check then walks the top-level atoms, so that the candidate ends with the last atom it
// knows.
#include "carve/formats/file_mov.h"

#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "disk/engine_log.h"

const format_descriptor_t format_mov = {.extension = "mov",
                                        .description = "mov/mp4/3gp/3g2/jp2",
                                        .register_checks = register_mov};

namespace {

// Atom types that start a movie when found at offset 4 of a block; "jP  " is the signature box of
// a JPEG 2000 file.
const char header_types[16][5] = {"cmov", "cmvd", "dcom", "free", "ftyp", "jp2h", "mdat", "mdia",
                                  "moov", "PICT", "pnot", "skip", "stbl", "trak", "wide", "jP  "};

// Atom types the walk accepts at the top level of a movie.
const char walk_types[16][5] = {"mdat", "cmov", "cmvd", "dcom", "free", "ftyp", "jp2h", "mdia",
                                "moov", "PICT", "pnot", "skip", "stbl", "trak", "uuid", "wide"};

// An XML attribute that quotes a file name ending in ".mdat": markup text, not a movie.
const char markup_mdat[17] = "der.mdat\" anim=\"";

constexpr uint64_t max_moov_size = 16777216;

bool is_type(const uint8_t *p, const char *type) { return std::memcmp(p, type, 4) == 0; }

bool walk_type(const uint8_t *p) {
  for (const char *t : walk_types)
    if (is_type(p, t))
      return true;
  return false;
}

// What the first atoms of a block are.
enum mov_kind { KIND_NONE, KIND_MP4, KIND_M4P, KIND_3GP, KIND_3G2, KIND_JP2, KIND_MOV };

// The kind of file an "ftyp" atom names by its major brand; KIND_NONE for a brand that does not
// decide (the walk goes on).
mov_kind kind_of_brand(const uint8_t *brand) {
  if (is_type(brand, "mp41") || is_type(brand, "mp42") || is_type(brand, "mmp4") || is_type(brand, "isom") ||
      std::memcmp(brand, "M4B", 3) == 0 || std::memcmp(brand, "M4P", 3) == 0)
    return KIND_MP4;
  if (is_type(brand, "M4A "))
    return KIND_M4P;
  if (std::memcmp(brand, "3gp", 3) == 0)
    return KIND_3GP;
  if (std::memcmp(brand, "3g2", 3) == 0)
    return KIND_3G2;
  if (is_type(brand, "jp2 "))
    return KIND_JP2;
  if (is_type(brand, "qt  "))
    return KIND_MOV;
  return KIND_NONE;
}

const char *extension_of(mov_kind kind) {
  switch (kind) {
  case KIND_MP4:
    return "mp4";
  case KIND_M4P:
    return "m4p";
  case KIND_3GP:
    return "3gp";
  case KIND_3G2:
    return "3g2";
  case KIND_JP2:
    return "jp2";
  default:
    return format_mov.extension;
  }
}

// Walks the atoms from the block start until one decides what the file is. Returns KIND_NONE to
// refuse the block; otherwise *end is the file offset just past the deciding atom.
mov_kind walk_first_atoms(const uint8_t *buffer, unsigned buffer_size, uint64_t *end) {
  uint64_t i = 0;
  while (i + 16 < buffer_size) {
    const uint8_t *atom = buffer + i;
    const bool wide_size = read_be32(atom, 0) == 1;
    const uint64_t size = wide_size ? read_be64(atom, 8) : read_be32(atom, 0);
    if ((!wide_size && size < 8) || (wide_size && size < 16))
      return KIND_NONE;
    const uint8_t *type = atom + 4;
    mov_kind kind = KIND_NONE;
    if (is_type(type, "pnot")) {
      if (wide_size || size != 20)
        return KIND_NONE;
      kind = KIND_MOV;
    } else if (is_type(type, "wide")) {
      if (wide_size || size != 8)
        return KIND_NONE;
      kind = KIND_MOV;
    } else if (is_type(type, "moov")) {
      if (wide_size || size > max_moov_size)
        return KIND_NONE;
      kind = KIND_MOV;
    } else if (is_type(type, "ftyp")) {
      if (wide_size || size < 20 || size % 4 != 0 || size > 256)
        return KIND_NONE;
      kind = kind_of_brand(atom + 8);
    } else if (is_type(type, "mdat")) {
      if (std::memcmp(buffer, markup_mdat, 16) == 0)
        return KIND_NONE;
      kind = KIND_MOV;
    } else if (i + size > 0xFFFFFFFFULL) {
      return KIND_NONE;
    }
    if (kind != KIND_NONE) {
      *end = i + size;
      return kind;
    }
    i += size;
  }
  return KIND_NONE;
}

} // namespace

void register_mov(format_stats_t *stats) {
  for (const char *type : header_types)
    add_header_check(4, type, 4, header_check_mov, stats);
}

int header_check_mov(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  const uint32_t blocksize = new_record->blocksize;
  if (buffer_size < 16)
    return 0;
  if (!is_type(buffer + 4, "ftyp") && current != nullptr && current->stats != nullptr &&
      current->stats->format == &format_mov) {
    // The movie being carved has its next atom right here: this atom belongs to it.
    if (current->expected_size == current->size || blocksize < 16)
      return 0;
  }
  uint64_t end = 0;
  const mov_kind kind = walk_first_atoms(buffer, buffer_size, &end);
  if (kind == KIND_NONE)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = extension_of(kind);
  if (kind != KIND_JP2 && blocksize >= 16) {
    new_record->expected_size = end;
    new_record->data_check = data_check_mov;
  }
  return 1;
}

int data_check_mov(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half; // file offset just past the newest block
  if (record->expected_size + half < record->size)
    return DATA_CONTINUE;
  while (record->expected_size + 8 <= end) {
    const uint64_t at = record->expected_size;
    const uint8_t *atom = buffer + (half + at - record->size);
    uint64_t size = read_be32(atom, 0);
    if (size == 1) {
      if (at + 16 > end)
        return DATA_CONTINUE;
      size = read_be64(atom, 8);
      if (size < 16)
        return DATA_STOP;
    } else if (size < 8) {
      return DATA_STOP;
    }
    const uint8_t *type = atom + 4;
    if (!walk_type(type)) {
      if (type[0] != 0 || type[1] != 0 || type[2] != 0 || type[3] != 0)
        log_msg(LOG_WARNING, "file_mov.c: unknown atom 0x%02x%02x%02x%02x at %llu\n", type[0], type[1], type[2],
                type[3], (unsigned long long)at);
      return DATA_STOP;
    }
    if (size > UINT64_MAX - at) // a size no file can have
      return DATA_STOP;
    record->expected_size = at + size;
  }
  return DATA_CONTINUE;
}
